#pragma once

// Thrown by CDataExchange::Fail, caught by UpdateData: ends an exchange after a refusal.
struct DataExchangeFailure {};
