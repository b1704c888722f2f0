/*
 * Turns a JSON id sent as a number or as text into text, or into an int, giving empty text or
 * nullopt for anything else.
 */
#include "Answers.h"

namespace standin
{

std::string idText (const Json& id)
{
    return id.is_string() ? id.get<std::string>() : id.is_number_integer() ? std::to_string (id.get<long long>()) : std::string();
}

std::optional<int> toNumericId (const Json& id)
{
    if (id.is_number_integer())
        return id.get<int>();

    if (id.is_string())
    {
        const auto& text = id.get_ref<const std::string&>();
        // Nine digits at most keep std::stoi within int range.
        if (! text.empty() && text.size() < 10 && text.find_first_not_of ("0123456789") == std::string::npos)
            return std::stoi (text);
    }

    return std::nullopt;
}

} // namespace standin
