#pragma once
// The wrapper fixtures' common start: traces on, the wrapper opened, the simulated radio reset.
#include "LumbraWrapper.h"
#include "TracesOn.h"
#include "zrdpeersim.h"

#include <gtest/gtest.h>

// Call as ASSERT_NO_FATAL_FAILURE(OpenFreshWrapper(w)) so that a failure ends the set-up.
inline void OpenFreshWrapper(CLumbraWrapper*& wrapper)
{
    TracesOn();
    wrapper = CLumbraWrapper::GetInstance();
    ASSERT_NE(nullptr, wrapper);
    ASSERT_EQ(0u, zrdsim::Reset());
}
