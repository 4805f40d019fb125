// The property-list reader: any bytes read to a value or to no value with a message, never a
// crash; a document read twice gives the same value.
#include "portal/PlistReader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    QString error;
    const std::optional<QVariant> value = PlistReader::read(document, &error);
    if (!value && error.isEmpty())
        std::abort();
    if (value && PlistReader::read(document) != value)
        std::abort();
    return 0;
}
