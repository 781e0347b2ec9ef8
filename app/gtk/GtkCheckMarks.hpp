#pragma once
// The marks of ticked check boxes and chosen radio buttons from the
// theme's pictures rather than its SVG drawings. GUI thread, GTK only.

namespace lumvara {

// Under GTK's own theme at scale 1, installs style rules that draw the marks
// from the pre-rendered pictures GTK ships for them: the same pixels (a level
// or two apart at the edges), without loading librsvg, libxml2 and ICU into
// the process (about 8 MB resident and 20 ms at every start). Under any
// other theme or scale nothing changes. Call after the toolkit has started.
void useCheckMarkPictures();

}  // namespace lumvara
