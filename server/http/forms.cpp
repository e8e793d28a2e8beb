/*
 * Turns a form body into a list of fields, choosing the reader by media type. Multipart bodies are
 * cut at their boundary, with Parameter reading names out of header values; the others go through
 * ParseQuery as pairs. A body that breaks the format gives nothing at all, not the fields read so
 * far.
 */
#include "forms.h"

#include <cctype>

#include "url.h"

namespace qv::scores::http {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view MediaType(std::string_view contentType) {
  contentType = contentType.substr(0, contentType.find(';'));
  while (!contentType.empty() && contentType.back() == ' ') contentType.remove_suffix(1);
  while (!contentType.empty() && contentType.front() == ' ') contentType.remove_prefix(1);
  return contentType;
}

// A parameter of a header value ("form-data; name=\"x\""), unquoted.
std::optional<std::string> Parameter(std::string_view value, std::string_view name) {
  // Goes from one semicolon to the next, so the text before the first is never taken for a
  // parameter. Only the parameter's own name is lowered, so `name` must be passed in lower case.
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = value.substr(at + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const auto eq = rest.find('=');
    if (eq != std::string_view::npos && Lower(rest.substr(0, eq)) == name) {
      std::string_view v = rest.substr(eq + 1);
      if (!v.empty() && v.front() == '"') {
        const auto close = v.find('"', 1);
        // A quote left open gives nothing, the same as a parameter that is absent.
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(v.substr(1, close - 1));
      }
      return std::string(v.substr(0, v.find(';')));
    }
    at = value.find(';', at + 1);
  }
  return std::nullopt;
}

std::optional<std::vector<FormField>> Multipart(std::string_view boundary, std::string_view body) {
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  if (!body.starts_with(delimiter)) return std::nullopt;
  std::vector<FormField> fields;
  // At the top of each turn `at` stands just past a delimiter: "--" there ends the form, CRLF
  // opens another part.
  std::size_t at = delimiter.size();
  while (true) {
    if (body.substr(at, 2) == "--") return fields;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return std::nullopt;
    at += 2;
    const auto headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string_view::npos) return std::nullopt;
    FormField field;
    bool named = false;
    for (std::string_view headers = body.substr(at, headersEnd - at); !headers.empty();) {
      const auto eol = headers.find("\r\n");
      const std::string_view line = headers.substr(0, eol);
      const auto colon = line.find(':');
      if (colon != std::string_view::npos && Lower(line.substr(0, colon)) == "content-disposition") {
        const auto name = Parameter(line, "name");
        if (!name) return std::nullopt;
        field.name = *name;
        // A missing filename becomes empty, which is how a plain field is told from a file.
        field.filename = Parameter(line, "filename").value_or("");
        named = true;
      }
      if (eol == std::string_view::npos) break;
      headers.remove_prefix(eol + 2);
    }
    if (!named) return std::nullopt;
    const std::size_t contentStart = headersEnd + 4;
    // The CRLF before a delimiter belongs to the delimiter, not to the value: with boundary B,
    // "hi\r\n--B--" gives "hi", and `at` then lands on the closing "--".
    const auto next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string_view::npos) return std::nullopt;
    field.value = std::string(body.substr(contentStart, next - contentStart));
    fields.push_back(std::move(field));
    at = next + 2 + delimiter.size();
  }
}

}  // namespace

bool IsForm(std::string_view contentType) {
  const std::string type = Lower(MediaType(contentType));
  return type == "multipart/form-data" || type == "application/x-www-form-urlencoded";
}

std::optional<std::vector<FormField>> ParseForm(std::string_view contentType, std::string_view body) {
  const std::string type = Lower(MediaType(contentType));
  if (type == "multipart/form-data") {
    // Read from the header as sent, not from the lowered `type`, because a boundary must match the
    // body with its case kept.
    const auto boundary = Parameter(contentType, "boundary");
    if (!boundary) return std::nullopt;
    return Multipart(*boundary, body);
  }
  // Whatever is not multipart is read as url-encoded, so callers ask IsForm first.
  Fields pairs;
  if (!ParseQuery(body, pairs)) return std::nullopt;
  std::vector<FormField> fields;
  for (auto& [name, value] : pairs) fields.push_back({std::move(name), std::move(value), ""});
  return fields;
}

}  // namespace qv::scores::http
