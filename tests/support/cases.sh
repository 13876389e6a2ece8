# Case bookkeeping for the shell test scripts (sourced): `problem` records what went wrong in the
# current case, `finish_case NAME` prints PASS or FAIL for it, and the script ends with
# `echo "$passed passed, $failed failed"`.
passed=0
failed=0
problems=0
problem() {
  problems=$((problems + 1))
  printf '    %s\n' "$@"
}
finish_case() {
  if ((problems)); then
    echo "FAIL $1"
    failed=$((failed + 1))
  else
    echo "PASS $1"
    passed=$((passed + 1))
  fi
  problems=0
}
