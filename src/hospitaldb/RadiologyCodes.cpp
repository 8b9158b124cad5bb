/*
 * Maps a revenue code to its order-message modality code through one fixed lookup table, passing
 * unknown codes through.
 */
#include "RadiologyCodes.h"

#include <QHash>

namespace hospitaldb {

QString orderModality(const QString &revenueId)
{
    // Built once, on the first call, and then shared by every later call.
    static const QHash<QString, QString> codes = {
        {QStringLiteral("XR"), QStringLiteral("CR")}, {QStringLiteral("MI"), QStringLiteral("MG")},
        {QStringLiteral("WC"), QStringLiteral("US")}, {QStringLiteral("P4"), QStringLiteral("CT")},
        {QStringLiteral("NU"), QStringLiteral("NM")}, {QStringLiteral("C1"), QStringLiteral("XA")},
        {QStringLiteral("RI"), QStringLiteral("MR")}, {QStringLiteral("R1"), QString()},
    };
    const auto it = codes.constFind(revenueId);
    // The lookup is exact and case-sensitive, so "xr" is not found and comes back unchanged.
    return it == codes.constEnd() ? revenueId : it.value();
}

} // namespace hospitaldb
