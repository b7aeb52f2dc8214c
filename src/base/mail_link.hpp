// Mail links handed to the desktop: mail programs read an `attach` or `attachment` header of a
// mailto: link as a local file to attach, so a link from a page could send the user's files.
#pragma once

#include "base/url.hpp"

namespace vesko::base {

// `url` without the query's `attach` and `attachment` fields (the name compared after
// percent-decoding, in any letter case, white space around it ignored); a query that is left
// empty is removed. A mail link also loses its fragment, which mail programs may read as more
// fields. Other fields and other URLs are left as they are.
Url without_mail_attachments(Url url);

}  // namespace vesko::base
