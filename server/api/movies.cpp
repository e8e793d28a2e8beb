/*
 * Answers a request for a run's GIF from a file on disk, making that file on the first request.
 * The run is looked up before the disk, so an id without a run gets 404 even if a file exists.
 */
#include "movies.h"

#include <algorithm>

#include "answers.h"
#include "http/static_files.h"
#include "metrics/log.h"

namespace qv::scores {

http::Answer Movie(Api& api, const http::Request& req) {
  const auto id = ParseId(req.matches.at(1));
  const auto run = id ? api.storage.GetRun(*id) : std::nullopt;
  if (!run) return Error(404, "no such run");
  const auto path = api.MoviePath(*id);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::lock_guard lock(api.movieMutex);
    // Another request may have made the file while this one waited for the lock, so look again
    // before the slow work.
    if (!std::filesystem::is_regular_file(path, ec)) {
      const auto recording = api.storage.GetRecording(*id);
      if (!recording) return Error(404, "no such run");
      // The first five minutes at most: a preview, and a bounded file.
      const std::uint64_t until = static_cast<std::uint64_t>(std::clamp<std::int64_t>(run->run.lengthMs, 1, 300'000));
      if (const auto why = MakeMovie(api.config.verifier, *recording, until, path)) {
        Log("movie of run " + std::to_string(*id) + " failed: " + *why);
        return Unavailable("the movie of this run cannot be made now; try again later");
      }
    }
  }
  http::Answer a = http::ServeFile(path.parent_path(), path.filename().string());
  a.Set("Cache-Control", "public, max-age=86400");
  a.contentType = "image/gif";
  return a;
}

}  // namespace qv::scores
