// Whether the device layer's pixel loops take their AVX2 forms: where the
// CPU has AVX2 (with BMI2), unless KO_CPU asks for the baseline, so that
// tests and benchmarks reach both forms.  Read once.
#pragma once

namespace kodevice {

bool UseAvx2();

}  // namespace kodevice
