#include "servo_manager/servo_calibration.h"

#include <algorithm>

bool ServoCalibration::is_default() const {
    return *this == ServoCalibration{};
}

bool ServoCalibration::is_valid() const {
    return minimum >= lowest && maximum <= highest && minimum < maximum && trim >= -trim_limit &&
           trim <= trim_limit;
}

bool ServoCalibration::keeps_attach_angle() const {
    // The sketch's 90° on the board, in the user's terms.
    const int attach = from_board(90);
    return minimum <= attach && attach <= maximum;
}

int ServoCalibration::clamp(int value) const {
    if (is_default())
        return value;
    return std::clamp(value, minimum, maximum);
}

int ServoCalibration::to_board(int value) const {
    if (is_default())
        return value;
    // Clamped first, so the sum stays small whatever int the value was.
    const int trimmed = std::clamp(clamp(value) + trim, lowest, highest);
    return reversed ? highest - trimmed : trimmed;
}

int ServoCalibration::from_board(int value) const {
    if (is_default())
        return value;
    const int straight = reversed ? highest - value : value;
    return straight - trim;
}
