#pragma once
// A test suite that runs once on each CPU path the plug-in can take: the
// baseline build of the hot loops and the wide one (skipped on a CPU without it).

#include "OrvanCpuDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <xmmintrin.h>

namespace orvantest
{
class CpuPathTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        _mm_setcsr (_mm_getcsr() | 0x8040); // denormals flushed, as the processor renders
        wideBefore = orvan::cpu::Path::wide;
        if (GetParam() && ! orvan::cpu::cpuRunsWide()) GTEST_SKIP() << "no AVX2 on this CPU";
        orvan::cpu::Path::wide = GetParam();
    }
    void TearDown() override { orvan::cpu::Path::wide = wideBefore; }

private:
    bool wideBefore = false;
};

inline std::string cpuPathName (const ::testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Baseline"; }
} // namespace orvantest

#define ORVAN_ON_EVERY_CPU_PATH(Suite) \
    INSTANTIATE_TEST_SUITE_P (Builds, Suite, ::testing::Values (false, true), orvantest::cpuPathName)
