// Reads a request's head and body into a Request within the limits, as the
// bytes arrive: a request line longer than its limit is 414; more headers,
// or more bytes of them, than allowed is 431; a body larger than allowed
// (declared or counted as it comes, whatever its framing) is 413. The first
// limit passed ends the parse with `refusal` set.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <string>

#include "message.h"

namespace qv::scores::http {

struct ParseLimits {
  std::size_t requestLine = 8 * 1024;   // method, target and version
  std::size_t headerBytes = 16 * 1024;  // names and values, with ": " and CRLF
  int headers = 100;
  std::size_t body = 320 * 1024;        // a body
  std::size_t formBody = 832 * 1024;    // a url-encoded form's (a recording, each byte encoded as %XX at worst)
};

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(const ParseLimits& limits);

  Request request;          // method, headers and body as read (path and query not yet split)
  std::string target;       // as sent
  int refusal = 0;          // 413, 414 or 431 when a limit ended the parse
  std::size_t bodyLimit;    // for this request's content type

 private:
  using error_code = boost::beast::error_code;
  using string_view = boost::beast::string_view;
  void Refuse(int status, error_code& ec);
  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override { return on_body_impl(body, ec); }
  void on_finish_impl(error_code&) override {}

  const ParseLimits& limits_;
  std::size_t headerBytes_ = 0;
  int headers_ = 0;
};

}  // namespace qv::scores::http
