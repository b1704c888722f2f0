#pragma once

#include "service/ServiceClient.h"

namespace lumvarella
{

/** Judges the service's answer to an order by eight rules, first match wins:
    an error or detail refuses it with that text ("Voice conversion failed"
    when the text is empty), an id, a "success" status or a message that says
    it was submitted accepts it, and anything else is an unexpected format.
    Logs the line that goes with the rule.
*/
OrderResult interpretOrderAnswer (const juce::var& answer);

} // namespace lumvarella
