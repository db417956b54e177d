/*
 * tests/support/postgis_raster.h
 *    The hex form of a PostGIS raster (its well-known binary, as raster2pgsql writes it for
 *    COPY), for the raster road's comparisons with PostGIS in tests and benchmarks.
 *
 *    Layout, little-endian: endianness byte 1, version 0 (uint16), band count 1 (uint16), scale
 *    x 1 and y -1, upper-left x and y, skew x and y 0 (six doubles), SRID 0 (int32), width and
 *    height (uint16 each); the band: its type byte 0x44 (NoData present, 8-bit unsigned) or 0x46
 *    (16-bit unsigned), its NoData value 0 as wide as a pixel, then the pixels row by row.
 */
#ifndef TESTS_SUPPORT_POSTGIS_RASTER_H
#define TESTS_SUPPORT_POSTGIS_RASTER_H

#include <cstdint>
#include <string>

namespace zyltest {

/* A one-band raster of width x height unsigned pixels of pixel_bytes (1 or 2, little-endian)
   read from pixels (stride bytes a row), NoData 0, pixel size 1 (y down), upper-left corner at
   (ulx, uly). */
inline std::string postgis_raster_hex(const unsigned char* pixels, int32_t stride, int32_t width,
                                      int32_t height, double ulx, double uly,
                                      int32_t pixel_bytes = 1)
{
    std::string w;
    auto put = [&w](const void* p, size_t n) { w.append(static_cast<const char*>(p), n); };
    const uint8_t little = 1, band_type = pixel_bytes == 2 ? 0x40 | 6 : 0x40 | 4;
    const uint16_t nodata = 0;
    const uint16_t version = 0, bands = 1;
    const double header[] = {1.0, -1.0, ulx, uly, 0.0, 0.0};
    const int32_t srid = 0;
    const uint16_t size[] = {static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
    put(&little, 1);
    put(&version, 2);
    put(&bands, 2);
    put(header, sizeof header);
    put(&srid, 4);
    put(size, sizeof size);
    put(&band_type, 1);
    put(&nodata, static_cast<size_t>(pixel_bytes));
    for (int32_t y = 0; y < height; ++y)
        put(pixels + static_cast<size_t>(y) * stride, static_cast<size_t>(width) * pixel_bytes);
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(w.size() * 2);
    for (const char c : w) {
        const auto b = static_cast<unsigned char>(c);
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

} // namespace zyltest

#endif /* TESTS_SUPPORT_POSTGIS_RASTER_H */
