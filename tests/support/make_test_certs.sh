#!/usr/bin/env bash
# Makes the certificates of the download tests in OUTDIR:
#   ca.pem                     the test CA (the tests point SSL_CERT_FILE at it)
#   server.pem/.key            127.0.0.1, localhost and mirror.test, signed by the test CA
#   wronghost.pem/.key         only wrong-host.test, signed by the test CA
#   expired.pem/.key           127.0.0.1 and localhost, signed by the test CA, expired in 2020
#   untrusted.pem/.key         127.0.0.1 and localhost, signed by a CA nobody trusts
# Usage: make_test_certs.sh OUTDIR
set -euo pipefail
out=${1:?usage: make_test_certs.sh OUTDIR}
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

make_ca() {  # name subject
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 3650 -sha256 \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -out "$1.pem" 2>/dev/null
}

# The signing is done with "openssl ca", the one command that takes explicit validity dates.
sign() {  # name ca san startdate enddate
  local name=$1 ca=$2 san=$3 start=$4 end=$5
  key "$name.key"
  openssl req -new -key "$name.key" -subj "/CN=$name" -out "$name.csr" 2>/dev/null
  mkdir -p "db-$ca"
  : >"db-$ca/index.txt"
  cat >"$name.cnf" <<CNF
[ca]
default_ca = test
[test]
database = db-$ca/index.txt
new_certs_dir = db-$ca
serial = db-$ca/serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $san
CNF
  [[ -f "db-$ca/serial" ]] || openssl rand -hex 8 >"db-$ca/serial"
  openssl ca -batch -config "$name.cnf" -cert "$ca.pem" -keyfile "$ca.key" -in "$name.csr" \
    -extensions ext -startdate "$start" -enddate "$end" -notext -out "$name.pem" 2>/dev/null
  rm -f "$name.csr" "$name.cnf"
}

make_ca ca "marivolta test CA"
make_ca untrusted-ca "untrusted test CA"
now_start=$(date -u -d '-1 day' +%Y%m%d%H%M%SZ)
now_end=$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)
sign server ca "IP:127.0.0.1,DNS:localhost,DNS:mirror.test" "$now_start" "$now_end"
sign wronghost ca "DNS:wrong-host.test" "$now_start" "$now_end"
sign expired ca "IP:127.0.0.1,DNS:localhost" 20190101000000Z 20200101000000Z
sign untrusted untrusted-ca "IP:127.0.0.1,DNS:localhost" "$now_start" "$now_end"
rm -rf db-ca db-untrusted-ca
