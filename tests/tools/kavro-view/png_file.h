/*
 * Decodes a PNG file into packed 8-bit RGB rows for tests that compare pixels; an unreadable file
 * fails the running test without stopping it.
 */
#pragma once

// A PNG file read back with libpng, as RGB pixels.

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <filesystem>
#include <vector>

namespace kavro::test {

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<png_byte> rgb;
  // Nothing is checked here: x must be below width and y below height. At width 640, pixel (1, 2)
  // starts at (2 * 640 + 1) * 3 = 3843.
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

inline Pixels readPixels(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Pixels pixels;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return pixels;
  }
  // PNG_IMAGE_SIZE works out the bytes from the format, so this comes first.
  image.format = PNG_FORMAT_RGB;
  pixels.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return pixels;
  }
  // Set last, so that a failed read leaves 0 by 0 even when rgb is already sized.
  pixels.width = static_cast<int>(image.width);
  pixels.height = static_cast<int>(image.height);
  return pixels;
}

}  // namespace kavro::test
