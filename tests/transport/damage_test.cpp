#include "transport/damage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/input.h"
#include "core/unwritten.h"

namespace fs = std::filesystem;

namespace {
// Silicon-like parameters: area 1e6 A^2, level 2 (recoils followed), 0.06, 0.8,
// amorphization density 0.05 /A^3, cut-off 10 eV/A^3, displacement energy 15 eV.
DamageProfile Model(int level) {
  DamageProfile d;
  std::string none;
  d.Init(1e6, level, 0.06, 0.8, 0.05, 10.0, 15.0, 0, none);
  return d;
}

fs::path FreshDirectory() {
  char pattern[] = "/tmp/kestrane-damage-XXXXXX";
  return fs::path(mkdtemp(pattern));
}
}  // namespace

TEST(DamageProfile, ConstructionAndYields) {
  DamageProfile d = Model(2);
  EXPECT_EQ(d.Profile.mAncho, 0.099999994f);
  EXPECT_EQ(d.Survival.Bins[50], 1.0f);
  EXPECT_EQ(d.NewDamage.Bins[50], 0.0f);
  EXPECT_DOUBLE_EQ(d.DefectYield, 0.06 * (0.8 / 30.0) / 1e6);
  EXPECT_DOUBLE_EQ(d.AmorphousYield, d.DefectYield / 0.05);
}

TEST(DamageProfile, NegativeDepthBooksAndGrowsNothing) {
  DamageProfile d = Model(2);
  d.Add(-1.0, 100.0, 'I', 1.0);
  EXPECT_EQ(d.Survival.Max, 10.0f);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(d.NewDamage.Bins[i], 0.0f);
}

TEST(DamageProfile, GrowthKeepsBothJobHistogramsAlikeAndNeutral) {
  DamageProfile d = Model(2);
  d.Add(5.0, 100.0, 'I', 1.0);
  d.Add(10.05, 100.0, 'I', 1.0);
  EXPECT_FLOAT_EQ(d.Survival.Max, 10.2f);
  EXPECT_EQ(d.Survival.Max, d.NewDamage.Max);
  EXPECT_EQ(d.Survival.mAncho, d.NewDamage.mAncho);
  EXPECT_LT(d.Survival.Bins[98], 1.0f);
  EXPECT_GT(d.NewDamage.Bins[98], 0.0f);
  EXPECT_NEAR(d.Survival.Bins[99], 1.0f, 1e-5);  // new range holds the neutral factor
  d.Add(1000.0, 100.0, 'I', 1.0);
  EXPECT_EQ(d.Survival.mAncho, d.NewDamage.mAncho);
  for (int i = 60; i < 99; ++i) EXPECT_NEAR(d.Survival.Bins[i], 1.0f, 1e-5) << i;
}

TEST(DamageProfile, BookedValuePerModeAndLevel) {
  // energy/width = 100 eV / 0.1 A = 1000 eV/A; the level-1 cap is 10 x 1e6 on the
  // event's own energy (energy / weight), times the weight.
  struct Case {
    int Level;
    char Mode;
    double Energy, Weight, Booked;
  } cases[] = {
      {2, 'I', 100.0, 1.0, 100.0 / 0.099999994f},
      {2, 'B', 100.0, 0.5, 15.0 * 0.5 / 0.099999994f},
      {1, 'B', 100.0, 0.5, 100.0 / 0.099999994f},
      {1, 'I', 2e7, 1.0, 1e7},
      {1, 'I', 2e7 * 0.01, 0.01, 1e7 * 0.01},
      {1, 'B', 0.5e6 * 1e-4, 1e-4, 0.5e6 * 1e-4 / 0.099999994f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Mode);
    DamageProfile d = Model(c.Level);
    d.Add(2.05, c.Energy, c.Mode, c.Weight);
    EXPECT_FLOAT_EQ(d.NewDamage.Bins[20], static_cast<float>(d.DefectYield * c.Booked));
    EXPECT_FLOAT_EQ(d.Survival.Bins[20], static_cast<float>(1.0 - d.AmorphousYield * c.Booked));
  }
}

TEST(DamageProfile, JobsComposeToTheSequentialRule) {
  // Every event turns D into D + Y c (1 - D / A); S x D + N of a job must equal the
  // events applied one after the other, and the merge must apply it to the profile.
  DamageProfile d = Model(2);
  d.Profile.Bins[30] = 0.01f;
  double D = 0.01;
  const double energies[] = {5e4, 2e5, 1e5, 7e5};
  for (double e : energies) {
    d.Add(3.05, e, 'I', 1.0);
    const double c = e / d.Survival.mAncho;
    D += d.DefectYield * c * (1.0 - D / d.AmorphizationDensity);
  }
  EXPECT_NEAR(d.Survival.Bins[30] * 0.01 + d.NewDamage.Bins[30], D, 1e-6 * D);
  d.EndJob(1);
  EXPECT_NEAR(d.Profile.Bins[30], D, 1e-6 * D);
  EXPECT_EQ(d.Survival.Bins[30], 1.0f);
  EXPECT_EQ(d.NewDamage.Bins[30], 0.0f);
  EXPECT_EQ(d.Events, 1);
}

TEST(DamageProfile, MergeAlignsJobsOfOtherWidths) {
  DamageProfile d = Model(2);
  for (float& bin : d.Profile.Bins) bin = 0.02f;
  d.Profile.Rescale(0.0f, 40.0f);  // a profile grown by other jobs
  const float before = d.Profile.Bins[10];
  d.Add(3.05, 2e5, 'I', 1.0);  // a job that stayed on [0, 10)
  d.EndJob(1);
  EXPECT_EQ(d.Profile.Max, 40.0f);
  EXPECT_GT(d.Profile.Bins[7], d.Profile.Bins[20]);  // 3.05 A lies in the 0.4 A bin 7
  EXPECT_NEAR(d.Profile.Bins[20], before, 1e-6);     // untouched bins keep their damage
  // A job wider than the profile widens the profile without wiping it.
  DamageProfile w = Model(2);
  for (float& bin : w.Profile.Bins) bin = 0.02f;
  w.Add(35.0, 1.0, 'I', 1.0);
  w.EndJob(1);
  EXPECT_GT(w.Profile.Max, 35.0f);
  EXPECT_NEAR(w.Profile.Bins[5], 0.02f, 1e-6);
}

TEST(DamageProfile, AddDefectBooksStraightIntoTheProfile) {
  DamageProfile d = Model(2);
  d.AddDefect(2.05, 30.0, 'I', 1.0);
  const double volume = 0.099999994f * 1e6;
  EXPECT_FLOAT_EQ(d.Profile.Bins[20], static_cast<float>(30.0 * 0.8 / 30.0 * 0.06 / volume));
  EXPECT_EQ(d.Events, 1);
  // At level 1 the cap (10 eV/A^3 x volume) bounds the event's own energy, then the
  // weight scales it.
  DamageProfile capped = Model(1);
  capped.AddDefect(2.05, 1e7 * 0.01, 'I', 0.01);
  EXPECT_FLOAT_EQ(capped.Profile.Bins[20],
                  static_cast<float>(10.0 * volume * 0.01 * 0.8 / 30.0 * 0.06 / volume));
}

TEST(DamageProfile, OneHeavyEventAmorphizesAtMostItsBin) {
  // 1 MeV at a weight of 1e4 would amorphize the bin 3200 times over; it fills the bin
  // to the amorphization density and no further, through a job or directly.
  for (const double before : {0.0, 0.02}) {
    SCOPED_TRACE(before);
    DamageProfile job = Model(2);
    job.Profile.Bins[20] = static_cast<float>(before);
    job.Add(2.05, 1e6 * 1e4, 'I', 1e4);
    job.EndJob(1);
    EXPECT_FLOAT_EQ(job.Profile.Bins[20], 0.05f);
    DamageProfile direct = Model(2);
    direct.Profile.Bins[20] = static_cast<float>(before);
    direct.AddDefect(2.05, 1e6 * 1e4, 'I', 1e4);
    EXPECT_FLOAT_EQ(direct.Profile.Bins[20], 0.05f);
  }
}

TEST(DamageProfile, FileRoundTripAndRejection) {
  fs::path dir = FreshDirectory();
  DamageProfile d = Model(2);
  for (int i = 0; i < 100; ++i) d.Profile.Bins[i] = 0.0005f * i;
  d.Profile.Rescale(0.0f, 25.0f);
  std::string path = (dir / "Amorph1D.dat").string();
  ASSERT_TRUE(WriteAmorph1D(d, path));
  std::ifstream text(path);
  std::string header, row;
  std::getline(text, header);
  EXPECT_EQ(header, "# 0 25 0.25");
  for (int i = 0; i < 100; ++i) {
    double depth, value, percentage;
    ASSERT_TRUE(text >> depth >> value >> percentage);
    EXPECT_FLOAT_EQ(depth, static_cast<float>(i) * 0.25f * 0.1f);
    EXPECT_NEAR(value, d.Profile.Bins[i], 1e-5 * d.Profile.Bins[i]);
    EXPECT_NEAR(percentage, d.Profile.Bins[i] * 100 / 0.05, 1e-4 * (1 + percentage));
  }
  std::getline(text, row);
  std::getline(text, row);
  EXPECT_EQ(row, "# Distance(nm) defects/A^3  percentage_of_amorphization");

  std::string name = path + " ";
  testing::internal::CaptureStdout();
  DamageProfile r;
  r.Init(1e6, 2, 0.06, 0.8, 0.05, 10.0, 15.0, 0, name);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# Reading (" + path + ")\n");
  EXPECT_EQ(name, path);
  EXPECT_EQ(r.Profile.Max, 25.0f);
  EXPECT_EQ(r.Survival.mAncho, r.Profile.mAncho);
  for (int i = 0; i < 100; ++i)
    EXPECT_NEAR(r.Profile.Bins[i], d.Profile.Bins[i], 1e-5 * (1 + d.Profile.Bins[i]));
  // Every later case set-up reads the same name again.
  testing::internal::CaptureStdout();
  r.Init(1e6, 2, 0.06, 0.8, 0.05, 10.0, 15.0, 1, name);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "# Reading (" + path + ")\n");

  const char* broken[] = {"", "# 0 10 0.1\n0 1 2\n", "# 1 10 0.1\n", "# 0 10 0.5\n", "0 10 0.1\n"};
  for (const char* content : broken) {
    std::ofstream(dir / "bad.dat") << content;
    std::string bad = (dir / "bad.dat").string() + " ";
    DamageProfile b;
    EXPECT_EXIT(b.Init(1e6, 2, 0.06, 0.8, 0.05, 10.0, 15.0, 0, bad),
                testing::ExitedWithCode(300 % 256), "is not a damage profile");
  }
  std::string missing = (dir / "missing.dat").string() + " ";
  DamageProfile m;
  EXPECT_EXIT(m.Init(1e6, 2, 0.06, 0.8, 0.05, 10.0, 15.0, 0, missing),
              testing::ExitedWithCode(300 % 256), "# I can't open \\(");
  fs::remove_all(dir);
}

// A restart file whose densities no run can have written is refused with its line and
// reason, status 300: before, negative or huge bins ran and reported -1.6 % or 1.9e34 %
// amorphized.
TEST(DamageProfile, ARestartFileOutsideTheModelIsRefusedWithLineAndReason) {
  fs::path dir = FreshDirectory();
  const double saturation = 0.05;  // defects per A^3
  auto file = [](int rows, const std::string& row50) {
    std::string text = "# 0 10 0.1\n";
    for (int i = 0; i < rows; ++i)
      text += i == 50 ? row50 + "\n" : std::to_string(i * 0.01) + " 0.001 2\n";
    return text + "# Distance(nm) defects/A^3  percentage_of_amorphization\n";
  };
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {file(100, "0.5 -0.00078 -1.6"), "line 52: the defect density -0.00078 is negative"},
      {file(100, "0.5 9.5e+8 1.9e+34"),
       "line 52: the defect density 9.5e\\+08 defects/A\\^3 is above the amorphization density "
       "0.05 \\(AmorphizationDensity 5e\\+22 at/cm\\^3\\)"},
      {file(100, "0.5 0.0500006 100"), "line 52: the defect density 0.0500006 defects/A\\^3"},
      {file(100, "0.5 nan 1"), "line 52: \"nan\" is not a finite number"},
      {file(100, "0.5 inf 1"), "line 52: \"inf\" is not a finite number"},
      {file(100, "0.5 1e999 1"), "line 52: \"1e999\" is not a finite number"},
      {file(100, "0.5 0.001"),
       "line 53: a row holds the three numbers depth, density and "
       "percentage"},
      {file(100, "0.5 0.001 2 7"), "line 52: a row holds the three numbers"},
      {file(60, "0.5 0.001 2").substr(0, file(60, "0.5 0.001 2").rfind("# Distance")),
       "line 62: the file ends after 60 of the 100 rows"},
      {"# 0 10\n", "line 2: the header \"# 0 max width\" is missing"},
      {"0 10 0.1\n", "line 1: the header \"# 0 max width\" is missing"},
      {"# 1 10 0.1\n", "line 1: the header's range must start at 0"},
  };
  for (const Case& c : cases) {
    std::ofstream(dir / "bad.dat") << c.text;
    std::string bad = (dir / "bad.dat").string() + " ";
    DamageProfile b;
    EXPECT_EXIT(
        b.Init(1e6, 2, 0.06, 0.8, saturation, 10.0, 15.0, 0, bad),
        testing::ExitedWithCode(300 % 256),
        "^# Error: DamageProfile::Init, \\(.*bad.dat\\) is not a damage profile: " + c.reason)
        << c.text.substr(0, 200);
  }
  // Saturated bins that the file rounded a little above the density, and empty ones,
  // are read.
  std::ofstream(dir / "good.dat") << file(100, "0.5 0.0500004 100.001");
  std::string good = (dir / "good.dat").string() + " ";
  testing::internal::CaptureStdout();
  DamageProfile g;
  g.Init(1e6, 2, 0.06, 0.8, saturation, 10.0, 15.0, 0, good);
  testing::internal::GetCapturedStdout();
  EXPECT_FLOAT_EQ(g.Profile.Bins[50], 0.0500004f);
  EXPECT_FLOAT_EQ(g.Profile.Bins[49], 0.001f);
  fs::remove_all(dir);
}

TEST(DamageProfile, ProfileFileIsWrittenAtThe101stMergeOfTheRun) {
  fs::path dir = FreshDirectory();
  const std::string saved = OutputDir;
  OutputDir = dir.string();
  DamageProfile d = Model(2);
  const fs::path file = dir / "Amorph1D.dat";
  for (int job = 1; job <= 201; ++job) {
    d.EndJob(1);
    const bool written = fs::exists(file);
    EXPECT_EQ(written, job == 101 || job == 201) << job;
    if (written) fs::remove(file);
  }
  OutputDir = (dir / "missing").string();
  for (int job = 202; job <= 300; ++job) d.EndJob(1);
  // A file that cannot be written is reported and counted; the run goes on.
  const int before = UnwrittenResults();
  testing::internal::CaptureStderr();
  d.EndJob(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "# I can't write in " + OutputDir + "/Amorph1D.dat: No such file or directory\n");
  EXPECT_EQ(UnwrittenResults(), before + 1);
  OutputDir = saved;
  fs::remove_all(dir);
}

TEST(DamageProfile, AJobOfManyIonsWritesTheFileAtTheEndOfTheJobThatPassesA100) {
  fs::path dir = FreshDirectory();
  const std::string saved = OutputDir;
  OutputDir = dir.string();
  DamageProfile d = Model(2);
  const fs::path file = dir / "Amorph1D.dat";
  // Jobs of 30 ions: ions 1-30, 31-60, 61-90, 91-120 (holds the 101st), ... 181-210.
  for (int job = 1; job <= 7; ++job) {
    d.EndJob(30);
    EXPECT_EQ(fs::exists(file), job == 4 || job == 7) << job;
    fs::remove(file);
  }
  EXPECT_EQ(d.Events, 210);
  // A first job of more than 100 ions holds the 101st.
  DamageProfile large = Model(2);
  large.EndJob(100);
  EXPECT_FALSE(fs::exists(file));
  large.EndJob(1);
  EXPECT_TRUE(fs::exists(file));
  fs::remove(file);
  DamageProfile first = Model(2);
  first.EndJob(101);
  EXPECT_TRUE(fs::exists(file));
  OutputDir = saved;
  fs::remove_all(dir);
}

TEST(DamageProfile, ASlavesJobComposesItsIonsAsTheirFoldsOneByOne) {
  // Three ions: the job's composition folded once gives the profile that folding each
  // ion in turn gives (to rounding), and each ion meets the damage of those before it in
  // the slave's own profile. An ion beyond the profile's range re-bins the ions before
  // it on the wider bins, which averages products of factors: close, not equal.
  const struct {
    double depths[3];
    float tolerance;
  } cases[] = {{{3.05, 7.0, 3.1}, 1e-6f}, {{3.05, 25.0, 3.1}, 1e-3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depths[1]);
    DamageProfile slave = Model(2), merged = Model(2), oneByOne = Model(2);
    for (DamageProfile* d : {&slave, &merged, &oneByOne})
      for (int i = 0; i < VarHstBins; ++i) d->Profile.Bins[i] = 0.0001f * i;
    slave.StartJob();
    for (const double depth : c.depths) {
      slave.Add(depth, 2e5, 'I', 1.0);
      slave.EndSlaveIon();
      oneByOne.Add(depth, 2e5, 'I', 1.0);
      oneByOne.EndJob(1);
      EXPECT_EQ(slave.Profile.Max, oneByOne.Profile.Max);
      for (int i = 0; i < VarHstBins; ++i)
        EXPECT_EQ(slave.Profile.Bins[i], oneByOne.Profile.Bins[i]);
    }
    EXPECT_EQ(slave.JobIons, 3);
    merged.Survival = slave.JobSurvival;
    merged.NewDamage = slave.JobNewDamage;
    merged.EndJob(3);
    EXPECT_EQ(merged.Profile.Max, oneByOne.Profile.Max);
    for (int i = 0; i < VarHstBins; ++i)
      EXPECT_NEAR(merged.Profile.Bins[i], oneByOne.Profile.Bins[i],
                  c.tolerance * oneByOne.Profile.Bins[i])
          << i;
  }
  // A job of one ion sends that ion's histograms as they are.
  DamageProfile single = Model(2), plain = Model(2);
  single.StartJob();
  single.Add(3.05, 2e5, 'I', 1.0);
  plain.Add(3.05, 2e5, 'I', 1.0);
  single.EndSlaveIon();
  for (int i = 0; i < VarHstBins; ++i) {
    EXPECT_EQ(single.JobSurvival.Bins[i], plain.Survival.Bins[i]);
    EXPECT_EQ(single.JobNewDamage.Bins[i], plain.NewDamage.Bins[i]);
  }
}
