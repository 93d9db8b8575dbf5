#pragma once

// How close an encoded picture comes to its source, for the benchmarks that
// weigh encoder settings: PSNR of each plane and SSIM of the luma plane
// (8 x 8 windows, 4 apart, the usual constants), summed over many pictures.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace bench {

class PictureQuality {
 public:
  // Adds one plane pair of `width` x `height` samples (plane 0: luma).
  void addPlane(int plane, const std::uint8_t* source, int sourceStride, const std::uint8_t* coded,
                int codedStride, int width, int height) {
    double squares = 0;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* a = source + static_cast<std::ptrdiff_t>(y) * sourceStride;
      const std::uint8_t* b = coded + static_cast<std::ptrdiff_t>(y) * codedStride;
      for (int x = 0; x < width; ++x) {
        const int d = a[x] - b[x];
        squares += d * d;
      }
    }
    squaredError_[plane] += squares;
    samples_[plane] += static_cast<double>(width) * height;
    if (plane == 0) addSsim(source, sourceStride, coded, codedStride, width, height);
  }

  void addPicture() { ++pictures_; }

  int pictures() const { return pictures_; }
  // Over all samples added (so every picture weighs alike); 100 dB when equal.
  double psnr(int plane) const {
    if (samples_[plane] == 0) return 0;
    const double mse = squaredError_[plane] / samples_[plane];
    return mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
  }
  double ssim() const { return windows_ == 0 ? 0 : ssimSum_ / windows_; }
  double ssimDecibels() const { return -10.0 * std::log10(std::max(1e-10, 1.0 - ssim())); }

  // "PSNR Y 38.21 U 42.10 V 43.00 dB, SSIM 0.9712 (15.38 dB)"
  void print(const char* prefix) const {
    std::printf("%sPSNR Y %.2f U %.2f V %.2f dB, SSIM Y %.4f (%.2f dB), %d pictures\n", prefix, psnr(0),
                psnr(1), psnr(2), ssim(), ssimDecibels(), pictures_);
  }

 private:
  void addSsim(const std::uint8_t* a, int aStride, const std::uint8_t* b, int bStride, int width,
               int height) {
    constexpr double c1 = (0.01 * 255) * (0.01 * 255);
    constexpr double c2 = (0.03 * 255) * (0.03 * 255);
    constexpr int window = 8;
    for (int top = 0; top + window <= height; top += 4) {
      for (int left = 0; left + window <= width; left += 4) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        for (int y = top; y < top + window; ++y) {
          const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * aStride;
          const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * bStride;
          for (int x = left; x < left + window; ++x) {
            sa += ra[x];
            sb += rb[x];
            saa += ra[x] * ra[x];
            sbb += rb[x] * rb[x];
            sab += ra[x] * rb[x];
          }
        }
        constexpr double n = window * window;
        const double ma = sa / n, mb = sb / n;
        const double va = saa / n - ma * ma, vb = sbb / n - mb * mb, cov = sab / n - ma * mb;
        ssimSum_ += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
        ++windows_;
      }
    }
  }

  double squaredError_[3] = {0, 0, 0};
  double samples_[3] = {0, 0, 0};
  double ssimSum_ = 0;
  double windows_ = 0;
  int pictures_ = 0;
};

}  // namespace bench
