/*
 * Splits a multipart/form-data body into its parts. parseMultipart takes the boundary from the
 * content type and walks the body from one delimiter to the next. For each part it reads the
 * header lines, using quotedParameter to pull name and filename out of Content-Disposition, and
 * keeps the bytes up to the next "\r\n--boundary" as the content. Any break in that layout makes
 * the whole parse return nothing rather than a partial list.
 */
#include "Multipart.h"

namespace standin
{
namespace
{
    std::string quotedParameter (const std::string& header, const std::string& key)
    {
        const auto start = header.find ("; " + key + "=\"");
        if (start == std::string::npos)
            return {};

        // Skips "; ", the key and `="`, four characters besides the key: in `form-data; name="x"`
        // the match is at 9 and the value at 9 + 4 + 4 = 17.
        const auto valueStart = start + key.size() + 4;
        const auto end = header.find ('"', valueStart);
        return end == std::string::npos ? std::string() : header.substr (valueStart, end - valueStart);
    }
} // namespace

std::optional<std::vector<FormPart>> parseMultipart (const std::string& contentType, const std::string& body)
{
    if (contentType.rfind ("multipart/form-data", 0) != 0)
        return std::nullopt;

    const auto boundaryAt = contentType.find ("boundary=");
    if (boundaryAt == std::string::npos)
        return std::nullopt;

    // Nine is the length of "boundary=". Anything after a following ";" is dropped.
    auto boundary = contentType.substr (boundaryAt + 9);
    boundary = boundary.substr (0, boundary.find (';'));
    // A quoted boundary loses its quotes, so `boundary="ab"` and `boundary=ab` give the same
    // delimiter.
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr (1, boundary.size() - 2);

    if (boundary.empty())
        return std::nullopt;

    const auto delimiter = "--" + boundary;
    const auto separator = "\r\n" + delimiter;

    // The body must start with the delimiter itself; text before the first delimiter is refused.
    if (body.compare (0, delimiter.size(), delimiter) != 0)
        return std::nullopt;

    std::vector<FormPart> parts;
    auto pos = delimiter.size();

    while (true)
    {
        // pos always sits just past a delimiter. "--" there closes the body, and whatever follows
        // it is ignored; anything other than "\r\n" is malformed. When pos is at the very end of
        // the body, neither compares equal, so a body without its closing "--" is refused.
        if (body.compare (pos, 2, "--") == 0)
            return parts;                                  // the closing delimiter

        if (body.compare (pos, 2, "\r\n") != 0)
            return std::nullopt;

        const auto headersStart = pos + 2;
        const auto headersEnd = body.find ("\r\n\r\n", headersStart);
        if (headersEnd == std::string::npos)
            return std::nullopt;

        const auto contentStart = headersEnd + 4;
        // Content may hold any bytes, including "\r\n", up to the first "\r\n--boundary".
        const auto contentEnd = body.find (separator, contentStart);
        if (contentEnd == std::string::npos)
            return std::nullopt;                           // cut short

        FormPart part;
        const auto headers = body.substr (headersStart, headersEnd - headersStart);
        std::size_t lineStart = 0;

        // The last line has no "\r\n" of its own, so it ends at the end of the text. Moving two
        // past it then leaves lineStart beyond the size, which ends the loop. Header names are
        // matched with this exact spelling and case.
        while (lineStart <= headers.size())
        {
            auto lineEnd = headers.find ("\r\n", lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = headers.size();

            const auto line = headers.substr (lineStart, lineEnd - lineStart);

            if (line.rfind ("Content-Disposition:", 0) == 0)
            {
                part.name = quotedParameter (line, "name");
                part.fileName = quotedParameter (line, "filename");
            }
            else if (line.rfind ("Content-Type:", 0) == 0)
            {
                const auto valueStart = line.find_first_not_of (' ', 13);
                part.contentType = valueStart == std::string::npos ? std::string() : line.substr (valueStart);
            }

            lineStart = lineEnd + 2;
        }

        part.content = body.substr (contentStart, contentEnd - contentStart);
        parts.push_back (std::move (part));
        // Moves past the "\r\n--boundary" that ended this part, so the next pass looks at the "--"
        // or "\r\n" after it.
        pos = contentEnd + separator.size();
    }
}

const FormPart* findPart (const std::vector<FormPart>& parts, const std::string& name)
{
    for (const auto& part : parts)
        if (part.name == name)
            return &part;

    return nullptr;
}

} // namespace standin
