// The one process-wide state record.
#include "shell/shell.h"

namespace vimora {

ViewerState viewer;

}  // namespace vimora
