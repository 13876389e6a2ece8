// Which sends of a request may go out, and the cause told when one may not: a table of what
// libcurl reports (its trace lines, the connection of each send) and the verdict. The client
// against servers that make libcurl send again is in client_faults_test.cpp.
#include "fetch/http/resend_rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fetch::http::SendLog;

// One step of a request: a send (on a reused connection or a new one), or a line of libcurl's.
struct Step {
  enum { sendReused, sendNew, trace } kind;
  const char* line = "";
};

TEST(ResendRule, OnceAndOnlyAfterAReusedConnectionBroughtNoByte) {
  const Step reused{Step::sendReused}, fresh{Step::sendNew};
  const Step bytes{Step::trace, "[WRITE] xfer_write_resp(len=10, eos=0) -> 0\n"};
  const Step noBytes{Step::trace, "[WRITE] xfer_write_resp(len=0, eos=1) -> 0\n"};
  const Step goaway{Step::trace, "received GOAWAY, error=0, last_stream=0\n"};
  const Step refused{Step::trace, "[HTTP/2] [1] REFUSED_STREAM, try again on a new connection\n"};
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<bool> allowed;  // one per send, in order
    const char* refusal;        // the cause kept for the last refused send
  } cases[] = {
      {"the first send, reused", {reused}, {true}, ""},
      {"the first send, new", {fresh}, {true}, ""},
      {"again after a reused connection without a byte", {reused, noBytes, fresh}, {true, true}, ""},
      {"a third time", {reused, fresh, fresh}, {true, true, false}, "connection closed before an answer"},
      {"again after a new connection", {fresh, fresh}, {true, false}, "connection closed before an answer"},
      {"again after bytes of an answer",
       {reused, bytes, fresh},
       {true, false},
       "connection closed inside the answer's header"},
      {"a new connection refused by GOAWAY",
       {fresh, goaway, refused, fresh},
       {true, false},
       "server refused the request: GOAWAY (NO_ERROR, last stream 0)"},
      {"a new connection refused by RST_STREAM",
       {fresh, refused, fresh},
       {true, false},
       "server refused the request: REFUSED_STREAM"},
      // What the send before the last one met is forgotten at each send.
      {"a GOAWAY on the reused connection, then a new one refused",
       {reused, goaway, refused, fresh, refused, fresh},
       {true, true, false},
       "server refused the request: REFUSED_STREAM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SendLog log;
    std::vector<bool> allowed;
    for (const Step& s : c.steps) {
      if (s.kind == Step::trace) {
        fetch::http::noteTrace(log, s.line);
      } else {
        allowed.push_back(fetch::http::noteSend(log, s.kind == Step::sendReused));
      }
    }
    EXPECT_EQ(allowed, c.allowed);
    EXPECT_EQ(log.refusal, c.refusal);
  }
}

TEST(ResendRule, AnHttp2HeadersFrameThatWentOutIsSeen) {
  SendLog log;
  fetch::http::noteSend(log, true);
  fetch::http::noteTrace(log, "[HTTP/2] [3] OPENED stream for https://127.0.0.1/x\n");
  EXPECT_FALSE(log.headersOut);
  fetch::http::noteTrace(log, "[HTTP/2] [3] -> FRAME[HEADERS, len=30, hend=1, eos=1]\n");
  EXPECT_TRUE(log.headersOut);
  EXPECT_EQ(fetch::http::http2ErrorName(13), "HTTP_1_1_REQUIRED");
  EXPECT_EQ(fetch::http::http2ErrorName(14), "error 14");
}

}  // namespace
