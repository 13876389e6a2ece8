#pragma once
// Owners of libcurl's handles (base::UniqueHandle): each kind is closed by its own call.

#include <curl/curl.h>

#include "base/unique_handle.h"

namespace fetch::http {

template <class T>
struct CurlPointerTraits {
  using type = T*;
  static type invalid() { return nullptr; }
  static bool valid(type h) { return h != nullptr; }
};

struct CurlEasyTraits : CurlPointerTraits<CURL> {
  static void close(CURL* h) { curl_easy_cleanup(h); }
};
struct CurlMultiTraits : CurlPointerTraits<CURLM> {
  static void close(CURLM* h) { curl_multi_cleanup(h); }
};
struct CurlUrlTraits : CurlPointerTraits<CURLU> {
  static void close(CURLU* h) { curl_url_cleanup(h); }
};
struct CurlListTraits : CurlPointerTraits<curl_slist> {
  static void close(curl_slist* h) { curl_slist_free_all(h); }
};

using CurlEasy = base::UniqueHandle<CurlEasyTraits>;
using CurlMulti = base::UniqueHandle<CurlMultiTraits>;
using CurlUrl = base::UniqueHandle<CurlUrlTraits>;
/// A list of header lines; the easy handle that is given it only points to it.
using CurlList = base::UniqueHandle<CurlListTraits>;

}  // namespace fetch::http
