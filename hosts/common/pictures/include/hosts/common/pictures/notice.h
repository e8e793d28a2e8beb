// A notice over the window's picture ("Screenshot saved", "Recording not
// saved: ..."), drawn by the host as a bar of its own: never into the
// emulated display, so never into screenshots, recordings or movies.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qv {

// The bar's height for a picture area `areaHeight` pixels high: the glyphs
// (notice_font.h) grow by whole factors with the area.
int NoticeScale(int areaHeight);
inline int NoticeBarHeight(int scale) { return (16 + 8) * scale; }

inline constexpr std::uint32_t kNoticeBackground = 0x00202020;
inline constexpr std::uint32_t kNoticeInk = 0x00FFFFFF;

// Draws `text` as a bar `width` pixels wide (0x00RRGGBB, row after row, into
// `out`, resized): the text in kNoticeInk on kNoticeBackground, cut short
// with "..." where it does not fit.
void DrawNotice(std::string_view text, int width, int scale, std::vector<std::uint32_t>& out);

}  // namespace qv
