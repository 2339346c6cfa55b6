#pragma once

#include <QLoggingCategory>

/// Publishing to the MQTT broker: connections, back-off, the backlog.
Q_DECLARE_LOGGING_CATEGORY(lcMqtt)
