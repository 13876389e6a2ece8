#pragma once
// Owners of libcurl's handles (base::UniqueHandle): each kind is closed by its own call.

#include <curl/curl.h>

#include "base/unique_handle.h"

namespace fetch::http {

using CurlEasyTraits = base::PointerTraits<CURL, curl_easy_cleanup>;
using CurlMultiTraits = base::PointerTraits<CURLM, curl_multi_cleanup>;
using CurlUrlTraits = base::PointerTraits<CURLU, curl_url_cleanup>;
using CurlListTraits = base::PointerTraits<curl_slist, curl_slist_free_all>;
// curl_free takes a void*; a text of libcurl's is a char*.
inline void curlFreeText(char* p) { curl_free(p); }

using CurlEasy = base::UniqueHandle<CurlEasyTraits>;
using CurlMulti = base::UniqueHandle<CurlMultiTraits>;
using CurlUrl = base::UniqueHandle<CurlUrlTraits>;
/// A list of header lines; the easy handle that is given it only points to it.
using CurlList = base::UniqueHandle<CurlListTraits>;
/// A text that libcurl allocated (curl_url_get, curl_easy_escape...), released with curl_free.
using CurlText = base::UniqueHandle<base::PointerTraits<char, curlFreeText>>;

}  // namespace fetch::http
