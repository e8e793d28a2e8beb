// The body of an answer as Beast writes it: text held in memory, or a range
// of an open file read 16 KiB at a time as the client takes it, so a large
// file or a slow reader costs no more memory than that.
#pragma once

#include <unistd.h>

#include <boost/beast/http/message.hpp>
#include <cstdint>
#include <memory>
#include <string>

namespace qv::scores::http {

struct AnswerBody {
  struct value_type {
    std::string text;
    std::shared_ptr<int> fd;  // the open file, closed with the last copy
    std::uint64_t offset = 0, length = 0;  // what of the text or the file goes
    bool head = false;  // a HEAD request: the headers only
  };

  static std::uint64_t size(const value_type& v) { return v.length; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body), remain_(body.head ? 0 : body.length) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      const std::uint64_t at = body_.offset + (body_.length - remain_);
      if (!body_.fd) {
        const std::uint64_t n = remain_;
        remain_ = 0;
        return {{const_buffers_type(body_.text.data() + at, static_cast<std::size_t>(n)), false}};
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, sizeof buf_));
      const ssize_t got = pread(*body_.fd, buf_, want, static_cast<off_t>(at));
      if (got <= 0) {
        ec = boost::beast::http::error::short_read;
        return boost::none;
      }
      remain_ -= static_cast<std::uint64_t>(got);
      return {{const_buffers_type(buf_, static_cast<std::size_t>(got)), remain_ > 0}};
    }

   private:
    const value_type& body_;
    std::uint64_t remain_;
    char buf_[16384];
  };
};

}  // namespace qv::scores::http
