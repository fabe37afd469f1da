/*
 * Defines OutputFile's move operations and destructor out of line, with their default behaviour.
 */
#include "installer-base/output_file.hpp"

namespace velmor::base {

OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

}  // namespace velmor::base
