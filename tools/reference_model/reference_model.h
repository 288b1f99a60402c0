// The reference saliency model: a network description and constructed weights that compute a
// classical centre-surround contrast measure, in the model file format the library loads.
#ifndef CADRIX_TOOLS_REFERENCE_MODEL_H
#define CADRIX_TOOLS_REFERENCE_MODEL_H

#include <string>

namespace caffe {
class NetParameter;
}

namespace cadrix {
namespace refmodel {

// The file names the library looks for in its model directory.
extern const char* const kDeployFileName;
extern const char* const kTrainFileName;

// Fills `deploy` with the network description and `train` with its weights. Both are cleared
// first. The result depends on nothing but this code, so two calls give identical messages.
void buildReferenceModel(caffe::NetParameter* deploy, caffe::NetParameter* train);

// Serialises a message of the model files; the same message always gives the same bytes.
std::string serializeModelFile(const caffe::NetParameter& message);

// Writes both files into the existing folder `dir`. On failure returns false, describes it in
// `error` and leaves no partly written file under either name.
bool writeReferenceModel(const std::string& dir, std::string* error);

}  // namespace refmodel
}  // namespace cadrix

#endif  // CADRIX_TOOLS_REFERENCE_MODEL_H
