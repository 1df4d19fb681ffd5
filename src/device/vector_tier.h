// Whether the device layer's pixel loops take their AVX2 forms: where the
// CPU has AVX2 (with BMI2), unless a test or benchmark has limited them to
// SSE2 (KoDeviceLimitToSse2) to reach both forms.
#pragma once

namespace kodevice {

bool UseAvx2();

}  // namespace kodevice
