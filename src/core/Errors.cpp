/*
 * Gives a RelayonError's own description, else what() read as UTF-8.
 */
#include "Errors.h"

QString errorDescription(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const RelayonError *>(&e))
        return own->description();
    return QString::fromUtf8(e.what());
}
