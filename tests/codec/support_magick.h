// Test files made and decoded by ImageMagick and libjxl's tools, for the readers of formats
// the codec has no writer for, and as an independent reference for the others.
#pragma once

#include <string>
#include <vector>

#include "support_codec.h"

namespace codectest {

bool MagickAvailable();  // convert, with the HEIC, AVIF and JPEG 2000 coders
bool CjxlAvailable();    // cjxl and djxl

// Runs a shell command line; true when it exits with 0.
bool Shell(const std::string &command);

// ImageMagick's decoding of the file (frame [0] unless path names one), alpha removed over
// black, 8 bits per channel; extra goes before the output (e.g. "-auto-orient"); w == 0 when
// it fails.
Rgb MagickDecode(const std::string &path, const std::string &extra = "");

// libjxl's own decoding of a JPEG XL file (djxl, then ImageMagick on its PNG); w == 0 when
// it fails.
Rgb DjxlDecode(const std::string &path);

// The picture as a PNG file for the tools to read (written by the codec itself).
std::string SourcePng(const Image &image, const std::string &name);

// The CIE76 colour difference of the largest pair, both read as sRGB.
double MaxDeltaE(const Rgb &a, const Rgb &b);

}  // namespace codectest
