// The kinds of picture file the image-file layer tells and reads: the decoder chosen by the
// file's first bytes (its name only where they do not tell), CMYK and YCCK JPEG, grey and
// alpha TGA, luminance and DX10 DDS, and pictures past the largest side refused with the limit.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstring>

#include "graphics2d/image_files.h"
#include "graphics2d/image_local.h"
#include "tests/graphics2d/image_fixtures.h"
#include "tests/whole_file.h"

namespace {

const std::vector<uint32_t> kFourColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
const std::vector<uint32_t> kFlat = {0x336699, 0x336699, 0x336699, 0x336699};  // what JPEG keeps best

// The bytes a save writes for a 2x2 picture (red, green / blue, white unless said).
std::vector<uint8_t> SavedBytes(const char* name, const std::vector<uint32_t>& pixels = kFourColours) {
  SurfacePtr picture = Own(SurfaceCreate(2, 2));
  picture->pixels.assign(pixels.begin(), pixels.end());
  const std::filesystem::path path = TempDir() / name;
  if (!SaveImageFile(path.c_str(), *picture, nullptr)) return {};
  return ReadAllBytes(path);
}

// A TGA of the same picture, uncompressed 24-bit, top-left origin, with or without the
// version 2 footer that names the format at the file's end.
std::vector<uint8_t> TgaBytes(bool footer) {
  std::vector<uint8_t> v = SavedBytes("kind.tga");
  if (footer) {
    v.resize(v.size() + 8, 0);  // no extension area, no developer directory
    const char signature[] = "TRUEVISION-XFILE.";
    v.insert(v.end(), signature, signature + sizeof signature);
  }
  return v;
}

// A 2x2 PCX (8-bit, palette at the end) of the same picture.
std::vector<uint8_t> PcxBytes() {
  std::vector<uint8_t> v(128, 0);
  v[0] = 0x0A, v[1] = 5, v[2] = 1, v[3] = 8;
  v[8] = 1, v[10] = 1;   // x max, y max
  v[65] = 1, v[66] = 2;  // one plane, two bytes a line
  v.insert(v.end(), {0, 1, 2, 3, 0x0C});
  const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  v.insert(v.end(), std::begin(palette), std::end(palette));
  v.resize(v.size() + 768 - sizeof palette, 0);
  return v;
}

// Whatever the name says, a file whose first bytes name its format is read by that format's
// decoder; a name counts only where the bytes do not tell.
TEST(ImageKinds, TheFirstBytesChooseTheDecoder) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const std::vector<uint32_t>& picture;
    int tolerance;  // largest channel difference (JPEG is lossy)
  } cases[] = {
      {"photo.jpeg", SavedBytes("kind.jpg", kFlat), kFlat, 4},
      {"PHOTO.JPEG", SavedBytes("kind.jpg", kFlat), kFlat, 4},
      {"photo.jpe", SavedBytes("kind.jpg", kFlat), kFlat, 4},
      {"png.jpg", SavedBytes("kind.png"), kFourColours, 0},
      {"bmp.png", SavedBytes("kind.bmp"), kFourColours, 0},
      {"dds.dat", SavedBytes("kind.dds"), kFourColours, 0},
      {"pcx.tga", PcxBytes(), kFourColours, 0},
      {"noname", SavedBytes("kind.png"), kFourColours, 0},
      {"footer.png", TgaBytes(true), kFourColours, 0},  // TGA 2 says what it is at its end
      {"plain.tga", TgaBytes(false), kFourColours, 0},  // TGA without a footer: the name tells
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    const std::filesystem::path path = TempDir() / c.name;
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    std::string why;
    SurfacePtr s = Own(LoadImageFile(path.c_str(), &why));
    ASSERT_NE(s, nullptr) << c.name << ": " << why;
    ASSERT_EQ(s->pixels.size(), c.picture.size()) << c.name;
    for (size_t i = 0; i < c.picture.size(); ++i)
      for (int shift = 0; shift <= 16; shift += 8)
        EXPECT_NEAR(static_cast<int>((s->pixels[i] >> shift) & 255), static_cast<int>((c.picture[i] >> shift) & 255),
                    c.tolerance)
            << c.name << " pixel " << i;
  }
  // Neither the bytes nor the name tell: the reason lists the kinds that are read.
  std::string why;
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};
  EXPECT_EQ(Own(LoadImageFromMemory(text.data(), text.size(), "notes.txt", &why)), nullptr);
  EXPECT_NE(why.find("not a picture of a kind read here (BMP, PNG, JPEG"), std::string::npos) << why;
  // A damaged file whose bytes do not tell gets the reason of the decoder its name calls for.
  EXPECT_EQ(Own(LoadImageFromMemory(text.data(), text.size(), "damaged.png", &why)), nullptr);
  EXPECT_NE(why.find("PNG"), std::string::npos) << why;
}

// libjpeg reports a fatal error by longjmp; the fixtures writer has nothing to free on it.
struct JpegTrap {
  jpeg_error_mgr manager;
  jmp_buf jump;
};
void JpegTrapExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegTrap*>(info->err)->jump, 1); }

// A width x height JPEG of CMYK ink amounts (0 = no ink) stored as `stored` (CMYK or YCCK), with
// Adobe's segment and its inverted inks, or plain without it. Empty when libjpeg refuses.
std::vector<uint8_t> InkJpeg(const std::vector<std::array<uint8_t, 4>>& inks, int width, int height, J_COLOR_SPACE stored,
                             bool adobe) {
  jpeg_compress_struct info;
  JpegTrap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JpegTrapExit;
  unsigned char* memory = nullptr;
  unsigned long length = 0;
  jpeg_create_compress(&info);
  if (setjmp(trap.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(memory);
    return {};
  }
  jpeg_mem_dest(&info, &memory, &length);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, stored);
  info.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < 4; ++k) {
        const uint8_t ink = inks[static_cast<size_t>(y) * width + x][k];
        row[static_cast<size_t>(x) * 4 + k] = adobe ? static_cast<unsigned char>(255 - ink) : ink;
      }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(memory, memory + length);
  std::free(memory);
  return bytes;
}

// Two flat halves of 16x16, so that no 8x8 block (nor YCCK's halved chroma) mixes them.
constexpr int kInkWidth = 32, kInkHeight = 16;
constexpr std::array<uint8_t, 4> kRedInks = {0, 255, 255, 0}, kSlateInks = {128, 64, 0, 64};
std::vector<std::array<uint8_t, 4>> InkHalves() {
  std::vector<std::array<uint8_t, 4>> inks(kInkWidth * kInkHeight);
  for (int i = 0; i < kInkWidth * kInkHeight; ++i) inks[i] = i % kInkWidth < 16 ? kRedInks : kSlateInks;
  return inks;
}

// The paper white an ink and the black leave: (255 - ink) x (255 - black) / 255.
int Left(int ink, int black) { return (255 - ink) * (255 - black) / 255; }

// Printers' JPEGs are turned into RGB whether stored as CMYK or YCCK, with Adobe's inverted
// inks or plain ones (ffmpeg reads the Adobe fixtures to the same colours; it takes every CMYK
// file for inverted, where the plain one is read as stored).
TEST(ImageKinds, CmykAndYcckJpegsReadAsRgb) {
  const std::array<uint8_t, 4> halves[] = {kRedInks, kSlateInks};
  const struct {
    const char* name;
    J_COLOR_SPACE stored;
    bool adobe;
  } cases[] = {{"cmyk adobe", JCS_CMYK, true}, {"cmyk plain", JCS_CMYK, false}, {"ycck adobe", JCS_YCCK, true}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = InkJpeg(InkHalves(), kInkWidth, kInkHeight, c.stored, c.adobe);
    ASSERT_FALSE(bytes.empty()) << c.name;
    std::string why;
    SurfacePtr s = Own(LoadImageFromMemory(bytes.data(), bytes.size(), "inks.jpg", &why));
    ASSERT_NE(s, nullptr) << c.name << ": " << why;
    ASSERT_EQ(s->width, kInkWidth);
    for (int half = 0; half < 2; ++half) {
      const std::array<uint8_t, 4>& ink = halves[half];
      const uint32_t got = s->pixels[8 * kInkWidth + half * 16 + 8];  // the middle of the half
      EXPECT_NEAR(static_cast<int>(got >> 16), Left(ink[0], ink[3]), 3) << c.name << " half " << half;
      EXPECT_NEAR(static_cast<int>((got >> 8) & 255), Left(ink[1], ink[3]), 3) << c.name << " half " << half;
      EXPECT_NEAR(static_cast<int>(got & 255), Left(ink[2], ink[3]), 3) << c.name << " half " << half;
    }
  }
}

// TGA grey with alpha (16 bits a pixel), raw and run-length: the grey level, alpha dropped.
std::vector<uint8_t> GreyAlphaTga(bool rle) {
  std::vector<uint8_t> v(18, 0);
  v[2] = rle ? 11 : 3;
  v[12] = 2, v[14] = 2, v[16] = 16;
  v[17] = 0x20 | 8;  // top-left origin, 8 alpha bits
  if (rle) {
    v.insert(v.end(), {0x81, 0x10, 0xFF});              // a run of two: grey 0x10
    v.insert(v.end(), {0x01, 0x80, 0x00, 0xC0, 0x80});  // two raw: 0x80, 0xC0
  } else {
    v.insert(v.end(), {0x10, 0xFF, 0x10, 0x00, 0x80, 0x00, 0xC0, 0x80});
  }
  return v;
}

std::vector<uint8_t> LuminanceDds(bool alpha) {
  std::vector<uint8_t> v = alpha ? DdsHeader(2, 2, kDdsLuminance | kDdsAlphaPixels, nullptr, 16, {0xFF, 0, 0, 0xFF00})
                                 : DdsHeader(2, 2, kDdsLuminance, nullptr, 8, {0xFF});
  for (uint8_t grey : {0x10, 0x10, 0x80, 0xC0}) {
    v.push_back(grey);
    if (alpha) v.push_back(0x7F);
  }
  return v;
}

// A DDS whose DX10 header names DXGI format `format`, with the pixels behind it.
std::vector<uint8_t> Dx10Dds(uint32_t format, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> v = DdsHeader(2, 2, kDdsFourCC, "DX10", 0, {});
  for (uint32_t word : {format, 3u /* 2D texture */, 0u, 1u /* one picture */, 0u}) PutLE32(v, word);
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

std::vector<uint8_t> Dx10Bc1Dds() {
  std::vector<uint8_t> block;
  AppendDxt1Block(block);
  return Dx10Dds(71, block);
}

// Grey pixels 0x10, 0x10 / 0x80, 0xC0 in every grey fixture; red, green / blue, white in the
// colour ones.
const std::vector<uint32_t> kGreys = {0x101010, 0x101010, 0x808080, 0xC0C0C0};

struct KindCase {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> want;
};

std::vector<KindCase> NewKindCases() {
  return {
      {"grey+alpha.tga", GreyAlphaTga(false), kGreys},
      {"grey+alpha rle.tga", GreyAlphaTga(true), kGreys},
      {"L8.dds", LuminanceDds(false), kGreys},
      {"A8L8.dds", LuminanceDds(true), kGreys},
      {"DX10 BC1.dds", Dx10Bc1Dds(), {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000}},
      {"DX10 R8G8B8A8.dds", Dx10Dds(28, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}), kFourColours},
      {"DX10 B8G8R8A8.dds", Dx10Dds(87, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}), kFourColours},
      {"DX10 B5G6R5.dds", Dx10Dds(85, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}), kFourColours},
  };
}

TEST(ImageKinds, GreyAlphaTgaLuminanceAndDx10Dds) {
  for (const KindCase& c : NewKindCases()) {
    std::string why;
    const char* extension = std::strchr(c.name, '.') + 1;
    SurfacePtr s = Own(LoadImageFromMemory(c.bytes.data(), c.bytes.size(), extension, &why));
    ASSERT_NE(s, nullptr) << c.name << ": " << why;
    EXPECT_EQ(s->width, 2) << c.name;
    EXPECT_EQ(s->pixels, c.want) << c.name;
  }
  // A DX10 format not read here is named in the reason.
  const std::vector<uint8_t> bc7 = Dx10Dds(98, std::vector<uint8_t>(16, 0));
  std::string why;
  EXPECT_EQ(Own(LoadImageFromMemory(bc7.data(), bc7.size(), "dds", &why)), nullptr);
  EXPECT_NE(why.find("DX10 format: 98"), std::string::npos) << why;
}

// Every cut of the new kinds' files loads nothing or a whole picture, never reads past the
// data (ASan watches), and a refusal gives a reason.
TEST(ImageKinds, TruncatedFilesOfTheNewKindsFailCleanly) {
  std::vector<KindCase> cases = NewKindCases();
  cases.push_back({"cmyk.jpg", InkJpeg(InkHalves(), kInkWidth, kInkHeight, JCS_CMYK, true), {}});
  cases.push_back({"ycck.jpg", InkJpeg(InkHalves(), kInkWidth, kInkHeight, JCS_YCCK, true), {}});
  for (const KindCase& c : cases) {
    const char* extension = std::strchr(c.name, '.') + 1;
    for (size_t cut = 0; cut < c.bytes.size(); ++cut) {
      std::string why;
      SurfacePtr s = Own(LoadImageFromMemory(c.bytes.data(), cut, extension, &why));
      if (s == nullptr) {
        EXPECT_FALSE(why.empty()) << c.name << " cut at " << cut;
      }
    }
  }
}

// A PNG of width x height grey pixels, written by libpng.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(static_cast<size_t>(width) * height, 0x40);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, grey.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::vector<uint8_t> WideBmp(uint32_t width) {
  const uint32_t rowBytes = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> v = {'B', 'M'};
  for (uint32_t word : {54 + rowBytes, 0u, 54u, 40u, width, 1u}) PutLE32(v, word);
  PutLE16(v, 1);
  PutLE16(v, 24);
  for (int i = 0; i < 6; ++i) PutLE32(v, 0);
  v.resize(v.size() + rowBytes, 0x40);
  return v;
}

std::vector<uint8_t> WideTga(uint32_t width) {
  std::vector<uint8_t> v(18, 0);
  v[2] = 2, v[12] = static_cast<uint8_t>(width), v[13] = static_cast<uint8_t>(width >> 8), v[14] = 1, v[16] = 24;
  v.resize(v.size() + width * 3, 0x40);
  return v;
}

// A picture one pixel wider (or higher) than the largest side is refused with a reason that
// says the limit, whatever its format; one at the limit loads.
TEST(ImageKinds, PicturesPastTheLargestSideSayTheLimit) {
  const uint32_t over = kMaxImageSide + 1;
  std::vector<uint8_t> tallDds = DdsHeader(1, over, kDdsLuminance, nullptr, 8, {0xFF});
  tallDds.resize(tallDds.size() + over, 0x40);
  std::vector<uint8_t> wideJpeg = InkJpeg(std::vector<std::array<uint8_t, 4>>(over, kRedInks), static_cast<int>(over), 1,
                                          JCS_CMYK, true);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"bmp", WideBmp(over)},  {"tga", WideTga(over)},   {"png", GreyPng(over, 1)},
               {"png", GreyPng(1, over)}, {"dds", tallDds}, {"jpg", wideJpeg}};
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    std::string why;
    EXPECT_EQ(Own(LoadImageFromMemory(c.bytes.data(), c.bytes.size(), c.name, &why)), nullptr) << c.name;
    EXPECT_NE(why.find("16384 pixels a side"), std::string::npos) << c.name << ": " << why;
  }
  const std::vector<uint8_t> atLimit = GreyPng(kMaxImageSide, 1);
  std::string why;
  SurfacePtr s = Own(LoadImageFromMemory(atLimit.data(), atLimit.size(), "png", &why));
  ASSERT_NE(s, nullptr) << why;
  EXPECT_EQ(s->width, 16384);
}

}  // namespace
