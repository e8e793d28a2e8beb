/*
 * Fills a Request from the parser's callbacks and stops at the first limit passed. The request
 * line comes first, then each header, then the choice of body limit, then the body, so each step
 * can rely on what the earlier ones stored.
 */
#include "request_parser.h"

#include <boost/beast/http/error.hpp>

#include "forms.h"

namespace qv::scores::http {

// The limits are kept by reference and must outlive the parser.
RequestParser::RequestParser(const ParseLimits& limits) : bodyLimit(limits.body), limits_(limits) {
  // The request line and the headers, each within its own limit (checked
  // below); this bounds what is buffered before either can be checked.
  header_limit(static_cast<std::uint32_t>(limits.requestLine + limits.headerBytes + 4));
  // The content type is not known yet, so the larger limit is set here and the body callbacks
  // enforce the exact one.
  body_limit(std::max(limits.body, limits.formBody));
}

void RequestParser::Refuse(int status, error_code& ec) {
  refusal = status;
  ec = boost::beast::http::error::header_limit;
}

void RequestParser::on_request_impl(boost::beast::http::verb, string_view method, string_view t, int, error_code& ec) {
  // The 10 counts two spaces and "HTTP/1.1": "GET /a HTTP/1.1" is 3 + 2 + 10 = 15 bytes.
  if (method.size() + t.size() + 10 > limits_.requestLine) return Refuse(414, ec);
  request.method = std::string(method);
  target = std::string(t);
}

void RequestParser::on_field_impl(boost::beast::http::field, string_view name, string_view value, error_code& ec) {
  headerBytes_ += name.size() + value.size() + 4;
  if (++headers_ > limits_.headers || headerBytes_ > limits_.headerBytes) return Refuse(431, ec);
  request.headers.emplace_back(std::string(name), std::string(value));
}

void RequestParser::on_header_impl(error_code&) {
  const auto type = request.Header("Content-Type");
  if (type && IsForm(*type) && !type->starts_with("multipart")) bodyLimit = limits_.formBody;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) {
  if (length && *length > bodyLimit) {
    refusal = 413;
    ec = boost::beast::http::error::body_limit;
    return;
  }
  if (length) request.body.reserve(static_cast<std::size_t>(*length));
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  // Checked before appending, so a chunked body, which declares no length, never grows past the
  // limit either.
  if (request.body.size() + body.size() > bodyLimit) {
    refusal = 413;
    ec = boost::beast::http::error::body_limit;
    return 0;
  }
  request.body.append(body.data(), body.size());
  return body.size();
}

}  // namespace qv::scores::http
