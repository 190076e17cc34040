#pragma once
// Small pieces several mode pages share, so no page reaches into another
// page's header for them.

#include <QString>

class QComboBox;

// The modulation shapes (Sine, Square, Triangle, Ramp) with their ModShape
// values: the AM and FM pages.
void AddModShapeItems(QComboBox* box);
// Logs a setting that was refused because it is not a finite number.
void LogRefusedSetting(const QString& what);
