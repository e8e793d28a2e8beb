/*
 * Puts a Picture in an SDL window, letterboxed, by one of two paths: textures on an accelerated
 * renderer, or scaling on the CPU for the window's surface. Open makes the window and tries for a
 * renderer; Show takes the renderer path while renderer_ is set and the surface path otherwise.
 * Renderer frames are timed, and a bad verdict makes DropRenderer clear the way for the surface
 * path. stale_ carries the need for a full redraw between calls, and both paths clear it only at
 * their end.
 */
#include "hosts/sdl/presenter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hosts/common/pictures/notice.h"
#include "hosts/sdl/render_path.h"

namespace qv::sdl {
namespace {

constexpr int kUnitW = 320, kUnitH = 240;  // the smallest whole 4:3 size
constexpr std::uint32_t kPixelFormat = SDL_PIXELFORMAT_RGB888;  // 0x00RRGGBB, as Picture holds it

}  // namespace

// Textures go before the renderer that made them, and the renderer before its window: SDL frees a
// renderer's textures with it, so the reverse order would destroy them twice.
Presenter::~Presenter() {
  if (noticeTexture_) SDL_DestroyTexture(noticeTexture_);
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool Presenter::Open(const char* title, std::string& error) {
  int factor = 2;
  SDL_DisplayMode desktop;
  // The largest whole multiple of 320x240 within four fifths of the desktop: 1920x1080 allows
  // min(1536 / 320, 864 / 240) = min(4, 3), so 960x720. If the query fails the factor stays 2.
  if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
    factor = std::max(1, std::min(desktop.w * 4 / 5 / kUnitW, desktop.h * 4 / 5 / kUnitH));
  const bool mayHaveGpu = MayHaveGpu();
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (mayHaveGpu) flags |= SDL_WINDOW_OPENGL;
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, factor * kUnitW, factor * kUnitH, flags);
  if (!window_) {
    error = SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kUnitW, kUnitH);
  if (mayHaveGpu) TryRenderer();
  return true;
}

void Presenter::TryRenderer() {
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) return;
  SDL_RendererInfo info;
  // Target textures are a must, as ShowWithRenderer draws into enlarged_ before it draws to the
  // window.
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) || !(info.flags & SDL_RENDERER_TARGETTEXTURE))
    DropRenderer();
}

// The renderer has to be gone before ShowOnSurface runs, since SDL does not allow a window surface
// and a renderer on one window.
void Presenter::DropRenderer() {
  if (noticeTexture_) SDL_DestroyTexture(noticeTexture_);
  noticeTexture_ = nullptr;
  noticeW_ = noticeH_ = 0;
  if (enlarged_) SDL_DestroyTexture(enlarged_);
  if (picture_) SDL_DestroyTexture(picture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  enlarged_ = picture_ = nullptr;
  renderer_ = nullptr;
  pictureW_ = pictureH_ = enlargedW_ = enlargedH_ = 0;
  stale_ = true;  // the plain path starts with the whole window
}

void Presenter::SetFullscreen(bool on) {
  SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  stale_ = true;
}

void Presenter::Show(const Picture& picture, bool whole) {
  if (!window_ || picture.width <= 0 || picture.height <= 0) return;
  if (renderer_) {
    const auto start = std::chrono::steady_clock::now();
    ShowWithRenderer(picture, whole);
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (judge_.Record(took.count()) == RenderPathJudge::Verdict::UsePlainPath) DropRenderer();
  } else {
    ShowOnSurface(picture, whole);
  }
}

void Presenter::ShowOnSurface(const Picture& picture, bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  const Rect changed = qv::ChangedArea(picture, shown_);
  // SDL makes a new surface when the window changes size, with none of the old pixels in it, so a
  // partial update would leave the rest undefined.
  if (stale_ || surface->w != surfaceW_ || surface->h != surfaceH_) whole = true;
  const Rect dest = LetterboxRect(surface->w, surface->h);
  if (dest.empty()) return;
  if (!scaler_.ConfiguredFor(picture.width, picture.height, dest.w, dest.h)) {
    scaler_.Configure(picture.width, picture.height, dest.w, dest.h);
    whole = true;
  }
  // region counts from dest's corner, not the surface's, so dest.x and dest.y are added wherever
  // it meets the surface.
  const Rect region = whole ? Rect{0, 0, dest.w, dest.h} : scaler_.OutputAffectedBy(changed);
  if (region.empty()) return;

  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  auto* base = static_cast<std::uint8_t*>(surface->pixels);
  const int bpp = surface->format->BytesPerPixel;
  if (surface->format->format == kPixelFormat && surface->pitch % 4 == 0) {
    auto* origin = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(dest.y) * surface->pitch + dest.x * 4);
    scaler_.Scale(picture.pixels.data(), origin, surface->pitch / 4, region);
  } else {
    // staging_ has room for all of dest so that region keeps its place in it: with dest.w 960, a
    // region at (10, 5) starts at 5 * 960 + 10 = 4810.
    staging_.resize(static_cast<std::size_t>(dest.w) * dest.h);
    scaler_.Scale(picture.pixels.data(), staging_.data(), dest.w, region);
    SDL_ConvertPixels(region.w, region.h, kPixelFormat, &staging_[static_cast<std::size_t>(region.y) * dest.w + region.x],
                      dest.w * 4, surface->format->format,
                      base + static_cast<std::ptrdiff_t>(dest.y + region.y) * surface->pitch + (dest.x + region.x) * bpp,
                      surface->pitch);
  }
  // The notice goes over what was just scaled, each time.
  const Rect bar = DrawNoticeBar(dest);
  if (!bar.empty())
    SDL_ConvertPixels(bar.w, bar.h, kPixelFormat, noticePixels_.data(), bar.w * 4, surface->format->format,
                      base + static_cast<std::ptrdiff_t>(bar.y) * surface->pitch + bar.x * bpp, surface->pitch);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect rects[2] = {{dest.x + region.x, dest.y + region.y, region.w, region.h}, {bar.x, bar.y, bar.w, bar.h}};
    SDL_UpdateWindowSurfaceRects(window_, rects, bar.empty() ? 1 : 2);
  }
  // An early return above leaves these and stale_ as they were, so a full redraw they call for
  // stays due.
  surfaceW_ = surface->w;
  surfaceH_ = surface->h;
  stale_ = false;
}

void Presenter::ShowWithRenderer(const Picture& picture, bool whole) {
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(renderer_, &outW, &outH) != 0) return;
  const Rect dest = LetterboxRect(outW, outH);
  if (dest.empty()) return;
  Rect changed = qv::ChangedArea(picture, shown_);
  if (!picture_ || pictureW_ != picture.width || pictureH_ != picture.height) {
    if (picture_) SDL_DestroyTexture(picture_);
    picture_ = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height);
    if (!picture_) return;
    SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
    pictureW_ = picture.width;
    pictureH_ = picture.height;
    whole = true;
  }
  // Enlarging takes two steps: nearest-neighbour by a factor per axis into enlarged_, then linear
  // filtering to dest, which keeps pixels sharp yet evens out sizes that are no whole multiple.
  const int w = picture.width * PrescaleFactor(picture.width, dest.w);
  const int h = picture.height * PrescaleFactor(picture.height, dest.h);
  if (!enlarged_ || enlargedW_ != w || enlargedH_ != h) {
    if (enlarged_) SDL_DestroyTexture(enlarged_);
    enlarged_ = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!enlarged_) return;
    SDL_SetTextureScaleMode(enlarged_, SDL_ScaleModeLinear);
    enlargedW_ = w;
    enlargedH_ = h;
  }
  // whole matters here only for the upload: the window is redrawn in full each time, as its
  // contents are undefined after SDL_RenderPresent.
  if (whole || stale_) changed = {0, 0, picture.width, picture.height};
  if (!changed.empty()) {
    const SDL_Rect rect{changed.x, changed.y, changed.w, changed.h};
    SDL_UpdateTexture(picture_, &rect, &picture.pixels[static_cast<std::size_t>(changed.y) * picture.width + changed.x],
                      picture.width * 4);
  }
  SDL_SetRenderTarget(renderer_, enlarged_);
  SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  const SDL_Rect target{dest.x, dest.y, dest.w, dest.h};
  SDL_RenderCopy(renderer_, enlarged_, nullptr, &target);
  if (const Rect bar = DrawNoticeBar(dest); !bar.empty()) {
    if (!noticeTexture_ || noticeW_ != bar.w || noticeH_ != bar.h) {
      if (noticeTexture_) SDL_DestroyTexture(noticeTexture_);
      noticeTexture_ = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_STREAMING, bar.w, bar.h);
      noticeW_ = bar.w;
      noticeH_ = bar.h;
    }
    if (noticeTexture_) {
      SDL_UpdateTexture(noticeTexture_, nullptr, noticePixels_.data(), bar.w * 4);
      const SDL_Rect place{bar.x, bar.y, bar.w, bar.h};
      SDL_RenderCopy(renderer_, noticeTexture_, nullptr, &place);
    }
  }
  SDL_RenderPresent(renderer_);
  stale_ = false;
}

// Renders the notice into noticePixels_, dest.w pixels a row, and answers where it goes in the
// window: the foot of dest. A bar 40 high on a dest with y 60 and height 720 goes at 740. A bar
// taller than dest is cut to its top rows.
Rect Presenter::DrawNoticeBar(const Rect& dest) {
  if (notice_.empty()) return {};
  const int scale = NoticeScale(dest.h);
  const int h = std::min(NoticeBarHeight(scale), dest.h);
  DrawNotice(notice_, dest.w, scale, noticePixels_);
  return {dest.x, dest.y + dest.h - h, dest.w, h};
}

}  // namespace qv::sdl
