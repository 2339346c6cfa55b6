/*
 * Defines the MQTT log category, silent below warnings by default.
 */
#include "mqtt/Log.h"

Q_LOGGING_CATEGORY(lcMqtt, "kelvimon.mqtt", QtWarningMsg)
