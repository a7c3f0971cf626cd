#include "target/edt1d.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>

#include "core/fatal.h"
#include "core/files.h"
#include "core/number_text.h"

EDT1D RadialDensity[11];

namespace {
// A radial table must reach radii where the atom's density has fallen below this
// (electrons per A^3, far below any valence density of a solid): a file that ends
// while the density is still higher has been cut short.
constexpr double TailDensity = 1e-3;

[[noreturn]] void Refuse(const std::string& path, int line, const std::string& reason) {
  Fatal(ExitStatus::BadArgumentOrUnreadableFile,
        "\n# Error: EDT1D::ReadTable, " + path +
            (line > 0 ? ", line " + std::to_string(line) : "") + ": " + reason + "\n");
}

// The next number of the text; false at its end. A token that is not a finite number
// as a whole refuses the file.
bool NextNumber(NumberText& numbers, const std::string& path, double& value) {
  if (numbers.Next(value)) return true;
  if (numbers.LastWord().empty()) return false;
  Refuse(path, numbers.Line(),
         "'" + std::string(numbers.LastWord().substr(0, 40)) + "' is not a finite number");
}
}  // namespace

void EDT1D::ReadTable(const std::string& name, int flag) {
  const std::string path = flag ? TablePath("EDTDIR", name) : "./" + name;
  std::ifstream in(path, std::ios::binary);
  // The caller has begun a "# Reading (" line; every message here ends it first.
  if (!in)
    Fatal(ExitStatus::BadArgumentOrUnreadableFile,
          "\n# Error: EDT1D::ReadTable, File (1D) not found: " + path + "\n");
  std::ostringstream contents;
  contents << in.rdbuf();
  if (in.bad()) Refuse(path, 0, std::string("it cannot be read: ") + std::strerror(errno));
  const std::string text = contents.str();

  // The file is read whole: every token a number, every radius with its density, the
  // radii strictly ascending. A pair with r < 0 or rho <= 0 ends the table, and only
  // when nothing follows it.
  NumberText numbers(text.data(), text.data() + text.size());
  int n = 0, lastLine = 0, endLine = 0;
  double r, rho;
  while (NextNumber(numbers, path, r)) {
    const int line = numbers.Line();
    if (endLine)
      Refuse(path, endLine,
             "a negative radius or a density not above 0 ends the table, but more data follow");
    if (!NextNumber(numbers, path, rho)) Refuse(path, line, "the radius has no density");
    if (r < 0.0 || rho <= 0.0) {
      endLine = line;
      continue;
    }
    if (n == MaxRadialPoints)
      Refuse(path, line,
             "the table holds more than " + std::to_string(MaxRadialPoints) + " points");
    if (n > 0 && !(r > R[n - 1]))
      Refuse(path, line, "the radius is not above the one before: the radii must ascend");
    R[n] = r;
    LnRho[n] = std::log(rho);
    ++n;
    lastLine = line;
  }
  // The lookup brackets between points 1 and Last: it needs at least four points.
  if (n < 4)
    Refuse(path, 0, "it holds " + std::to_string(n) + " valid points; at least 4 are needed");
  if (std::exp(LnRho[n - 1]) > TailDensity) {
    std::ostringstream reason;
    reason.imbue(std::locale::classic());
    reason << "the table ends at r = " << R[n - 1] << " A with the density still "
           << std::exp(LnRho[n - 1]) << " electrons/A^3 (above " << TailDensity
           << "): the file is cut short";
    Refuse(path, lastLine, reason.str());
  }
  Last = n - 1;
  if (flag) std::cerr << "(" << path << ") ND = " << Last << std::endl;
}

// Linear in ln rho through the points i - 1 and i.
double EDT1D::Segment(double r, int i) const {
  return std::exp(LnRho[i - 1] + (r - R[i - 1]) * (LnRho[i] - LnRho[i - 1]) / (R[i] - R[i - 1]));
}

double EDT1D::Density(double r) const {
  if (!(r > 0.0)) return 0.0;
  int lo = 1, hi = Last;
  while (hi - lo > 1) {
    const int m = (lo + hi) / 2;
    if (R[m] > r) {
      hi = m;
    } else {
      lo = m;
    }
  }
  return Segment(r, hi);
}

// The bisection above ends at the i in [2, Last] with R[i - 1] <= r < R[i], i = 2 below
// R[2] and i = Last from R[Last - 1] on; the walk stops at that same i.
double EDT1D::Density(double r, int& hint) const {
  if (!(r > 0.0)) return 0.0;
  int i = hint >= 2 && hint <= Last ? hint : 2;
  while (i < Last && R[i] <= r) ++i;
  while (i > 2 && R[i - 1] > r) --i;
  hint = i;
  return Segment(r, i);
}

double EDT1D::Rs(double r) const {
  const double Value = Density(r);
  Assert(Value != 0.0);
  return std::pow(0.238732414637843 / Value, 0.33333333333333331) * 18897259885.789234 * 1e-10;
}
