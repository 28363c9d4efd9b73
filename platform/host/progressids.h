// The control ids of the host's progress dialog, by which the plug-ins reach its controls.
#pragma once

namespace host {

// Full variant.
constexpr int idFullProgress = 1059;
constexpr int idFullTitle = 1199;
constexpr int idFullPercent = 1060;
constexpr int idElapsed = 1165;
constexpr int idEstimate = 1166;
constexpr int idSpeedFactor = 1290;
// Compact variant.
constexpr int idCompactProgress = 1028;
constexpr int idCompactTitle = 1029;
constexpr int idCompactPercent = 1027;

}  // namespace host
