/*
 * Pins the values a default-constructed parameter descriptor carries and the integer behind each
 * control type, so a changed default or a reordered enumerator fails here.
 */
#include "editor/ParameterDescriptor.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

TEST (ParameterDescriptor, AnUnsetDescriptorIsAZeroToOneSliderAtTheMiddle)
{
    const ParameterDescriptor descriptor;
    EXPECT_EQ (descriptor.controlType, ParameterControlType::Slider);
    EXPECT_EQ (descriptor.minValue, 0.0f);
    EXPECT_EQ (descriptor.maxValue, 1.0f);
    EXPECT_EQ (descriptor.defaultValue, 0.5f);
    EXPECT_EQ (descriptor.step, 0.01f);
    EXPECT_TRUE (descriptor.suffix.isEmpty());
    EXPECT_TRUE (descriptor.choices.isEmpty());
}

TEST (ParameterDescriptor, ControlTypesKeepTheirNumbers)
{
    // The size is checked at compile time and the values when the test runs; inserting an
    // enumerator before Dropdown without explicit numbers would shift those after it.
    static_assert (sizeof (ParameterControlType) == 4);
    EXPECT_EQ ((int) ParameterControlType::Slider, 0);
    EXPECT_EQ ((int) ParameterControlType::Knob, 1);
    EXPECT_EQ ((int) ParameterControlType::Button, 2);
    EXPECT_EQ ((int) ParameterControlType::Toggle, 3);
    EXPECT_EQ ((int) ParameterControlType::Dropdown, 4);
}

} // namespace
} // namespace tx5::tx4juce
