#pragma once

#include "Sync.h"
#include "bus/BusMaster.h"

/// Runs a transaction to its end: true when the controller answered.
inline bool ok(QCoro::Task<TransactResult> &&transaction)
{
    return sync(std::move(transaction)) == TransactResult::Succeeded;
}
