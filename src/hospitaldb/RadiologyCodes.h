#pragma once
// Codes of the radiology department that the order messages carry.

#include <QString>

namespace hospitaldb {

// The modality code of a revenue in the order messages (XR as CR, MI as MG, WC as US, P4 as CT,
// NU as NM, C1 as XA, RI as MR, R1 as none); any other revenue is its own code. The order
// generator's messages and the database's prepared resends name the modality alike.
QString orderModality(const QString &revenueId);

} // namespace hospitaldb
