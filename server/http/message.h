// A request as the routes see it and the answer they give: plain data, the
// same whatever carries them over the network.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::scores::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A field of a form-encoded body (multipart/form-data or
// application/x-www-form-urlencoded).
struct FormField {
  std::string name;
  std::string value;
  std::string filename;  // empty for a plain field
};

struct Request {
  std::string method;             // "GET", "POST", ...
  std::string path;               // decoded once, without the query
  Fields query;                   // the query's parameters, decoded
  Fields headers;                 // as sent, in order (names compared without case)
  std::string body;
  std::vector<FormField> form;    // a form-encoded body's fields
  bool formEncoded = false;       // the body was a form (its fields are in `form`)
  std::string peer;               // the socket's other end
  std::string client;             // who sent it (the peer, or the client behind a trusted proxy)
  std::vector<std::string> matches;  // what the route's pattern captured

  // The first header of that name, or nothing.
  std::optional<std::string> Header(std::string_view name) const;
  // Every header of that name, in order.
  std::vector<std::string> Headers(std::string_view name) const;
  // The first query parameter of that name, or nothing.
  std::optional<std::string> Param(std::string_view name) const;
  // The first form field of that name, or nothing.
  const FormField* Field(std::string_view name) const;
};

struct Answer {
  int status = 200;
  Fields headers;                 // besides Content-Type, set once here
  std::string contentType;
  std::string body;
  std::filesystem::path file;     // when not empty: the body is this file's bytes

  // Sets a header, replacing any of that name.
  void Set(std::string_view name, std::string value);
  std::optional<std::string> Header(std::string_view name) const;
};

bool SameName(std::string_view a, std::string_view b);

}  // namespace qv::scores::http
