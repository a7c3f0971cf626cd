// The two file forms of the electron-density table. Every file is written under a
// temporary name and renamed into place (core/files.h): several processes may build
// the same table at once, and a reader must never see a short file. The header of the
// ".lit" form carries the checksum of the values after the point counts, on their line,
// so that a damaged cache of the right size is told from the table.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <span>
#include <sstream>
#include <string_view>

#include "core/checksum.h"
#include "core/fatal.h"
#include "core/files.h"
#include "core/notice.h"
#include "core/number_text.h"
#include "core/table_cache.h"
#include "core/table_memory.h"
#include "target/edt3d.h"

namespace {
constexpr std::size_t HeaderBytes = 301;
// The text of the header and its terminating zero byte fit in bytes 0..299.
constexpr std::size_t HeaderTextCapacity = HeaderBytes - 2;
const char HeaderMark[] = "N_POINTS\n";
const char ChecksumWord[] = "checksum";
constexpr std::size_t ChunkValues = 8192;
// No density of a cell comes near this (electrons per A^3): the densest radial table,
// uranium's, peaks at 4e7 and only the nearest site reaches a grid point that closely.
constexpr double LargestDensity = 1e9;

bool IsRegularFile(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

std::size_t Points(const EDT& table) {
  return static_cast<std::size_t>(table.Nx) * table.Ny * table.Nz;
}

std::uint64_t ChecksumOf(const EDT& table) {
  return TableChecksum(std::span<const double>(table.Data.get(), Points(table)));
}

// The header text " EDT File ( path ) \n  LADO (A)   N_POINTS\n %f %d\n %f %d\n %f %d
// checksum %016x ", then what the table was built from and a space when it records
// that; a path too long for the 300 bytes keeps its tail. Empty when even the numbers
// do not fit (absurd edge lengths).
std::string HeaderText(const std::string& path, const EDT& table) {
  char checksum[17];
  std::snprintf(checksum, sizeof(checksum), "%016llx",
                static_cast<unsigned long long>(ChecksumOf(table)));
  const std::string numbers = " ) \n  LADO (A)   N_POINTS\n " + Fixed6(table.Lx) + " " +
                              std::to_string(table.Nx) + "\n " + Fixed6(table.Ly) + " " +
                              std::to_string(table.Ny) + "\n " + Fixed6(table.Lz) + " " +
                              std::to_string(table.Nz) + " " + ChecksumWord + " " + checksum + " " +
                              (table.Source.empty() ? std::string() : table.Source + " ");
  const std::string lead = " EDT File ( ";
  if (lead.size() + numbers.size() > HeaderTextCapacity) return std::string();
  const std::size_t room = HeaderTextCapacity - lead.size() - numbers.size();
  const std::string shown = path.size() <= room ? path : path.substr(path.size() - room);
  return lead + shown + numbers;
}

// A double with its bytes in the reverse order.
double Reversed(double value) {
  return std::bit_cast<double>(__builtin_bswap64(std::bit_cast<std::uint64_t>(value)));
}

// The values as little-endian doubles: as they are in memory on a little-endian host,
// byte-swapped chunk by chunk on any other.
bool WriteLittleEndian(std::ostream& out, const double* values, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    return bool(
        out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(8 * count)));
  } else {
    double buffer[ChunkValues];
    for (std::size_t first = 0; first < count; first += ChunkValues) {
      const std::size_t n = std::min(ChunkValues, count - first);
      for (std::size_t v = 0; v < n; ++v) buffer[v] = Reversed(values[first + v]);
      if (!out.write(reinterpret_cast<const char*>(buffer), static_cast<std::streamsize>(8 * n)))
        return false;
    }
    return true;
  }
}

// Reads up to count little-endian doubles in one read straight into the values; returns
// the number of bytes read.
std::size_t ReadLittleEndian(std::istream& in, double* values, std::size_t count) {
  in.read(reinterpret_cast<char*>(values), static_cast<std::streamsize>(8 * count));
  const std::size_t bytes = static_cast<std::size_t>(in.gcount());
  if constexpr (std::endian::native != std::endian::little)
    for (std::size_t v = 0; v < bytes / 8; ++v) values[v] = Reversed(values[v]);
  return bytes;
}

struct Geometry {
  double Lx, Ly, Lz;
  int Nx, Ny, Nz;
};

// The six header numbers "Lx Nx Ly Ny Lz Nz"; the reason of the failure, or nullptr.
const char* ReadGeometry(NumberText& text, Geometry& g) {
  if (!(text.Next(g.Lx) && text.Next(g.Nx) && text.Next(g.Ly) && text.Next(g.Ny) &&
        text.Next(g.Lz) && text.Next(g.Nz)))
    return "the header does not hold the edge lengths and point counts";
  return TableGeometryFault(g.Lx, g.Ly, g.Lz, g.Nx, g.Ny, g.Nz);
}

// The checksum after the point counts: "checksum" and 16 hexadecimal digits.
bool ReadChecksum(NumberText& text, std::uint64_t& checksum) {
  if (text.Word() != ChecksumWord) return false;
  const std::string_view digits = text.Word();
  if (digits.size() != 16) return false;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), checksum, 16);
  return error == std::errc() && end == digits.data() + digits.size();
}

// Why the values cannot be electron densities (each finite, not negative and below
// LargestDensity), or an empty text; the scan of the values holds the first that is not.
std::string DensityFault(const EDT& table, const TableScan& scan) {
  if (scan.FirstOutside == Points(table)) return std::string();
  std::ostringstream fault;
  fault.imbue(std::locale::classic());
  fault << "value " << scan.FirstOutside << " is " << table.Data[scan.FirstOutside]
        << ", not an electron density";
  return fault.str();
}

TableScan ScanDensities(const EDT& table) {
  return ScanTable(std::span<const double>(table.Data.get(), Points(table)), 0.0, LargestDensity);
}

// Reads a ".lit" file; the reason it is not a valid table, or an empty text.
std::string ReadBinary(const std::string& path, EDT& table, std::size_t& bytesRead) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return "it cannot be examined";
  std::ifstream in(path, std::ios::binary);
  if (!in) return "it cannot be opened";
  char header[HeaderBytes];
  if (!in.read(header, HeaderBytes)) return "it is shorter than its header";
  if (header[HeaderBytes - 1] != '\n') return "its header does not end at byte 300";
  const char* textEnd = static_cast<const char*>(std::memchr(header, '\0', HeaderBytes - 1));
  if (!textEnd) textEnd = header + HeaderBytes - 1;
  // The numbers follow the last mark: the path on the first line may hold anything.
  const std::string text(static_cast<const char*>(header), textEnd);
  const std::size_t mark = text.rfind(HeaderMark);
  if (mark == std::string::npos) return "its header has no point counts";
  NumberText numbers(text.data() + mark + sizeof(HeaderMark) - 1, text.data() + text.size());
  Geometry g;
  if (const char* fault = ReadGeometry(numbers, g)) return fault;
  std::uint64_t checksum;
  if (!ReadChecksum(numbers, checksum))
    return "its header holds no checksum after the point counts";
  // The rest of the header is what the table was built from, one word per value.
  std::string source;
  for (std::string_view word; !(word = numbers.Word()).empty();)
    source += (source.empty() ? "" : " ") + std::string(word);
  const std::size_t points = static_cast<std::size_t>(g.Nx) * g.Ny * g.Nz;
  if (static_cast<std::size_t>(status.st_size) != HeaderBytes + 8 * points)
    return "its size is not that of the grid its header announces";
  EDT read;
  read.Allocate(g.Lx, g.Ly, g.Lz, g.Nx, g.Ny, g.Nz);
  AdviseHugePages(read.Data.get(), 8 * points);
  bytesRead = ReadLittleEndian(in, read.Data.get(), points);
  if (bytesRead != 8 * points) return "it ends before its grid does";
  const TableScan scan = ScanDensities(read);
  if (scan.Checksum != checksum) return "its values do not match the checksum of its header";
  const std::string fault = DensityFault(read, scan);
  read.Source = source;
  if (fault.empty()) table = read;
  return fault;
}

// Reads the text form into the table; the reason it is bad, or an empty text.
std::string ReadText(const std::string& path, EDT& table) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "it cannot be opened";
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) return "it cannot be read";
  const std::string all = contents.str();
  NumberText text(all.data(), all.data() + all.size());
  if (!text.SkipLine() || !text.SkipLine()) return "it ends inside its two title lines";
  Geometry g;
  if (const char* fault = ReadGeometry(text, g)) return fault;
  if (!text.SkipLine()) return "it ends after the point counts";
  EDT read;
  read.Allocate(g.Lx, g.Ly, g.Lz, g.Nx, g.Ny, g.Nz);
  const std::size_t points = Points(read);
  for (std::size_t n = 0; n < points; ++n)
    if (!text.Next(read.Data[n]))
      return "it holds fewer values than announced, or one is not a number";
  if (!text.AtEnd()) return "it holds more values than announced";
  const std::string fault = DensityFault(read, ScanDensities(read));
  read.Source = TextFormSource;
  if (fault.empty()) table = read;
  return fault;
}
}  // namespace

void EDT::SaveBinTable3D(const std::string& name) const {
  const std::string path = name + ".lit";
  const std::string text = HeaderText(path, *this);
  if (text.empty())
    Fatal(ExitStatus::CannotWrite,
          "# Error: EDT::SaveBinTable3D, the edge lengths do not fit the table header: " + name +
              "\n");
  WriteTableCache(path, [&](std::ostream& out) {
    char header[HeaderBytes];
    std::memset(header, ' ', HeaderBytes);
    std::memcpy(header, text.c_str(), text.size() + 1);  // with its zero byte
    header[HeaderBytes - 1] = '\n';
    return out.write(header, HeaderBytes) && WriteLittleEndian(out, Data.get(), Points(*this));
  });
  std::cerr << "# Binary 3D density table written (" << path << ")" << std::endl;
}

void EDT::SaveASCIITable3D(const std::string& name) const {
  WriteTableCache(name, [&](std::ostream& out) {
    out.imbue(std::locale::classic());
    out << " EDT File (" << name << ") for ?\n  LADO (A)   N_POINTS\n";
    out << Lx << " " << Nx << "\n" << Ly << " " << Ny << "\n" << Lz << " " << Nz << "\n";
    const std::size_t points = Points(*this);
    for (std::size_t n = 0; n < points; ++n) out << Data[n] << "\n";
    return bool(out);
  });
  std::cerr << "# ASCII 3D density table written (" << name << ")" << std::endl;
}

int EDT::ReadTable3D(const std::string& name, int save, bool report) {
  const std::string path = TablePath("EDTDIR", name);
  const std::string binary = path + ".lit";
  if (IsRegularFile(binary)) {
    std::size_t bytesRead = 0;
    if (const std::string reason = ReadBinary(binary, *this, bytesRead); !reason.empty()) {
      if (report)
        Notice("# Warning: EDT::ReadTable3D, " + binary + " is not a valid table (" + reason +
               "); it is replaced\n");
    } else {
      std::cerr << "# 3D binary density table read\n#\t(" << binary << ") " << bytesRead << "/"
                << Bytes << std::endl;
      return 0;
    }
  }
  if (IsRegularFile(path)) {
    if (const std::string reason = ReadText(path, *this); !reason.empty())
      Fatal(ExitStatus::BadArgumentOrUnreadableFile,
            "# Error: EDT::ReadTable3D, bad text table " + path + ": " + reason + "\n");
    std::cerr << "# 3D ASCII density table read\n\t(" << path << ")" << std::endl;
    if (save) SaveBinTable3D(path);
    return 0;
  }
  // A missing table is the first build of a cache, not a failure.
  if (report)
    std::cerr << "# EDT::ReadTable3D, no table " << binary << " yet: it is computed" << std::endl;
  return 1;
}
