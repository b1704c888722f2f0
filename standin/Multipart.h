#pragma once

#include <optional>
#include <string>
#include <vector>

namespace standin
{

struct FormPart
{
    std::string name;
    std::string fileName;     // empty for a text field
    std::string contentType;
    std::string content;
};

/** The parts of a multipart/form-data body, in the order sent; nothing when
    the content type has no boundary or the body is cut short or malformed. */
std::optional<std::vector<FormPart>> parseMultipart (const std::string& contentType, const std::string& body);

/** The first part of that name, or nullptr. */
const FormPart* findPart (const std::vector<FormPart>& parts, const std::string& name);

} // namespace standin
