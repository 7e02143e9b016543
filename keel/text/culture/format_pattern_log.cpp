// The log channel of format patterns, registered by its start-up initialiser.
#include "keel/text/culture/format_pattern_log.h"

namespace keel {

LogChannel FormatPatternLogChannel(u"FormatPattern", 5, 7);

}  // namespace keel
