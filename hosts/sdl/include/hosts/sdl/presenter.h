// The window and what it shows: the display's picture at 4:3, letterboxed,
// sharply scaled, through SDL's accelerated renderer while it shows frames
// cheaply and through the window system's plain framebuffer otherwise (see
// render_path.h). On the plain path only the part of the window that changed
// is scaled and sent.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/pictures/scaler.h"
#include "hosts/sdl/render_path.h"
#include "machine/picture.h"

namespace qv::sdl {

class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter();

  // Opens the window at the largest whole multiple of 320 x 240 that fits
  // about 80% of the desktop. On failure returns false and says why.
  bool Open(const char* title, std::string& error);

  // Shows the picture; `whole` repaints the whole window (after it was
  // exposed or resized), otherwise only what changed since the last call.
  void Show(const Picture& picture, bool whole);

  // Borderless desktop fullscreen on or off. It may wait up to about 100 ms
  // for the window manager (see fullscreen_requests.h).
  void SetFullscreen(bool on);
  bool fullscreen() const { return window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

  // A notice shown over the bottom of the picture from the next Show on
  // (hosts/common/pictures/notice.h), or none when `text` is empty. Taking it down
  // needs a whole repaint.
  void SetNotice(std::string text) { notice_ = std::move(text); }
  const std::string& notice() const { return notice_; }

  // The window's size, its drawable or the renderer's targets changed or were lost.
  void Invalidate() { stale_ = true; }

  SDL_Window* window() const { return window_; }
  std::uint32_t windowId() const { return window_ ? SDL_GetWindowID(window_) : 0; }

 private:
  void TryRenderer();
  void DropRenderer();
  void ShowOnSurface(const Picture& picture, bool whole);
  void ShowWithRenderer(const Picture& picture, bool whole);
  // The notice bar for a picture area `dest`: drawn into noticePixels_, at
  // the returned place (empty when there is no notice).
  Rect DrawNoticeBar(const Rect& dest);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  RenderPathJudge judge_;
  SDL_Texture* picture_ = nullptr;   // the display's picture, as is
  SDL_Texture* enlarged_ = nullptr;  // the picture enlarged by whole factors
  int pictureW_ = 0, pictureH_ = 0, enlargedW_ = 0, enlargedH_ = 0;
  Picture shown_;                    // what the window shows now
  bool stale_ = true;
  int surfaceW_ = 0, surfaceH_ = 0;
  SharpScaler scaler_;
  std::vector<std::uint32_t> staging_;  // for window surfaces of another pixel format
  std::string notice_;
  std::vector<std::uint32_t> noticePixels_;
  SDL_Texture* noticeTexture_ = nullptr;
  int noticeW_ = 0, noticeH_ = 0;
};

}  // namespace qv::sdl
