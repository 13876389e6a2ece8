#pragma once
// Which sends of a request may go out, libcurl's own resending included, and the cause of a
// request whose next send is refused. Pure: what libcurl's debug hook and the pre-request hook
// report is noted here, and the decisions are made from the notes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fetch::http {

/// What the sends of one request saw: a send is the request handed to a connection
/// (CURLOPT_PREREQFUNCTION), libcurl's own sending again included.
struct SendLog {
  int sends = 0;             ///< sends asked for, refused ones included
  bool firstReused = false;  ///< the first went out on a connection that had served before
  // Since the last send:
  bool answerBytes = false;    ///< a byte of an answer came (a partial status line included)
  bool refusedStream = false;  ///< the HTTP/2 stream was refused (REFUSED_STREAM, or a GOAWAY below it)
  std::optional<uint32_t> goawayError, goawayLastStream;  ///< an HTTP/2 GOAWAY came
  bool headersOut = false;                                ///< the request's HTTP/2 HEADERS frame went out
  std::string refusal;                                    ///< why the last send was refused, else ""
};

/// Notes a send about to go out; `reused`: on a connection that had served before. Returns
/// whether it may go out. The first always may; a second only when the first went out on a
/// reused connection and no byte of an answer came back; never a third. A refused send's
/// cause (refusedSendCause) is kept in `log.refusal`.
bool noteSend(SendLog& log, bool reused);

/// Notes one of libcurl's verbose and trace lines (CURLINFO_TEXT): the response's bytes as
/// they are handed to the HTTP parser ("[WRITE] xfer_write_resp(len=N, ..."), a GOAWAY
/// ("received GOAWAY, error=E, last_stream=N"), a refused stream ("[HTTP/2] [N] REFUSED_STREAM,
/// ...") and HTTP/2 frames sent ("[HTTP/2] [N] -> FRAME[HEADERS, ...").
void noteTrace(SendLog& log, std::string_view line);

/// The cause of a request whose next send was refused, from what the last send saw, in the
/// texts of failure_text.h: a GOAWAY (goawayCause), a refused stream, some bytes of an answer (a
/// partial status line among them: closedInsideHeaderCause), else closedBeforeAnswerCause.
std::string refusedSendCause(const SendLog& log);

/// The name of an HTTP/2 error code (RFC 9113 section 7), "error N" for an unknown one.
std::string http2ErrorName(uint32_t code);

}  // namespace fetch::http
