/*
 * Loads a model folder into a Transformer and runs token batches through it. load() reads the
 * config and builds a WeightStore. It then pulls each layer's weights out of the store by module
 * name and shape, and copies the matrices into the kernels' layout while releasing the mapped
 * pages they came from. The store is kept inside the Model because any matrix left uncopied still
 * points into its mappings. run() validates the tokens and the position limit, then feeds the
 * tokens to the transformer in chunks on the default compute stream, collecting the requested
 * logit rows.
 */
#include "Runtime/LanguageModel/Model/Model.h"

#include <stdexcept>
#include <string>

#include "Runtime/Compute/Stream.h"
#include "Runtime/LanguageModel/Model/Detail/MappedFile.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {
namespace {

// An absent bias is an empty vector rather than a lookup, so a config flag left false never needs
// the tensor to be in the files.
std::vector<float> optionalBias(const WeightStore& store, bool present, const std::string& name, std::size_t size) {
  return present ? store.vector(name, size) : std::vector<float>{};
}

LayerWeights readLayer(const WeightStore& store, const ModelConfig& c, std::size_t index) {
  const std::string prefix = "model.layers." + std::to_string(index) + ".";
  const std::string attention = prefix + "self_attn.";
  const std::string mlp = prefix + "mlp.";
  // With 32 heads, 8 kv heads and head_dim 128, queryWidth is 4096 and kvWidth is 1024, so k_proj
  // and v_proj are [1024, hiddenSize].
  const std::size_t queryWidth = c.headCount * c.headDim, kvWidth = c.kvHeadCount * c.headDim;
  LayerWeights w;
  w.attentionNorm = store.vector(prefix + "input_layernorm.weight", c.hiddenSize);
  w.query = store.moduleWeight(attention + "q_proj", queryWidth, c.hiddenSize);
  w.key = store.moduleWeight(attention + "k_proj", kvWidth, c.hiddenSize);
  w.value = store.moduleWeight(attention + "v_proj", kvWidth, c.hiddenSize);
  // The output projection maps the concatenated heads back, so its rows and columns are the
  // reverse of q_proj's.
  w.output = store.moduleWeight(attention + "o_proj", c.hiddenSize, queryWidth);
  w.queryBias = optionalBias(store, c.qkvBias, attention + "q_proj.bias", queryWidth);
  w.keyBias = optionalBias(store, c.qkvBias, attention + "k_proj.bias", kvWidth);
  w.valueBias = optionalBias(store, c.qkvBias, attention + "v_proj.bias", kvWidth);
  w.outputBias = optionalBias(store, c.outputBias, attention + "o_proj.bias", c.hiddenSize);
  // Per-head norms over headDim values, read only when the config enables them; otherwise the
  // fields stay empty.
  if (c.qkNorm) {
    w.queryNorm = store.vector(attention + "q_norm.weight", c.headDim);
    w.keyNorm = store.vector(attention + "k_norm.weight", c.headDim);
  }
  w.mlpNorm = store.vector(prefix + "post_attention_layernorm.weight", c.hiddenSize);
  w.gate = store.moduleWeight(mlp + "gate_proj", c.intermediateSize, c.hiddenSize);
  w.up = store.moduleWeight(mlp + "up_proj", c.intermediateSize, c.hiddenSize);
  w.down = store.moduleWeight(mlp + "down_proj", c.hiddenSize, c.intermediateSize);
  w.gateBias = optionalBias(store, c.mlpBias, mlp + "gate_proj.bias", c.intermediateSize);
  w.upBias = optionalBias(store, c.mlpBias, mlp + "up_proj.bias", c.intermediateSize);
  w.downBias = optionalBias(store, c.mlpBias, mlp + "down_proj.bias", c.hiddenSize);
  return w;
}

// Gives back the pages of the mapped file that hold rows [begin, end) of a matrix: codes, and
// scales and biases when quantized.
void dropRowPages(const Compute::WeightMatrix& matrix, std::size_t begin, std::size_t end) {
  const auto rows = [&](const void* data, std::size_t rowBytes) {
    // Offsets by `begin` whole rows and releases end - begin rows of `rowBytes` each.
    MappedFile::dropPages(std::span(static_cast<const std::byte*>(data) + begin * rowBytes, (end - begin) * rowBytes));
  };
  rows(matrix.data, matrix.rowBytes());
  if (!matrix.quantized()) return;
  // One scale per group per row: 4096 cols in groups of 64 with BF16 scales gives 64 * 2 = 128
  // bytes per row, and the biases share that layout.
  const std::size_t scaleRowBytes =
      matrix.cols / matrix.quantization.groupSize * Compute::elementSize(matrix.quantization.scaleType);
  rows(matrix.quantization.scales, scaleRowBytes);
  rows(matrix.quantization.biases, scaleRowBytes);
}

// Every weight matrix in the layout the kernels read fastest, the copies in one block (of huge
// pages, quick to fault in). The file pages of a copied matrix are given back as it is copied:
// the copy is what the forward pass reads, and resident memory stays near the file's size.
void prepareForKernels(TransformerWeights& weights, const Concurrency::CancellationCheck& checkCancellation) {
  std::vector<Compute::WeightMatrix*> matrices{&weights.embedding};
  // A tied head shares the embedding's data pointer; leaving it out of the list keeps the same
  // matrix from being prepared twice.
  const bool tied = weights.lmHead.data == weights.embedding.data;
  if (!tied) matrices.push_back(&weights.lmHead);
  for (LayerWeights& layer : weights.layers)
    for (Compute::WeightMatrix* matrix :
         {&layer.query, &layer.key, &layer.value, &layer.output, &layer.gate, &layer.up, &layer.down})
      matrices.push_back(matrix);
  constexpr std::size_t alignment = 64;
  std::size_t total = 0;
  for (const Compute::WeightMatrix* matrix : matrices)
    total += (Compute::preparedSize(*matrix) + alignment - 1) / alignment * alignment;
  // When no matrix needs a copy, no block is allocated and every matrix keeps reading the mapped
  // files.
  if (total == 0) return;
  weights.preparedStorage = Compute::Buffer(total);
  auto* next = weights.preparedStorage.as<unsigned char>();
  for (Compute::WeightMatrix* matrix : matrices) {
    const std::size_t size = Compute::preparedSize(*matrix);
    // A matrix with no prepared form is left pointing into its file.
    if (size == 0) continue;
    // Copied first because *matrix is overwritten by the result, while the callback still needs
    // the original rows to drop their file pages.
    const Compute::WeightMatrix source = *matrix;
    *matrix = Compute::prepareWeight(source, next, [&](std::size_t begin, std::size_t end) {
      dropRowPages(source, begin, end);
      // Called as row ranges are copied, so cancellation is noticed partway through a large matrix
      // too.
      checkCancellation();
    });
    next += (size + alignment - 1) / alignment * alignment;
  }
  // Re-points the tied head at the prepared embedding, which the loop has replaced.
  if (tied) weights.lmHead = weights.embedding;
}

}  // namespace

std::shared_ptr<const Model> Model::load(const std::filesystem::path& folder,
                                         const Concurrency::CancellationCheck& checkCancellation) {
  // Fails before config.json is read, so a wrong path is reported as such rather than as an
  // unreadable file.
  if (!std::filesystem::is_directory(folder))
    throw ModelLoadError(folder.string(), "is not a model folder (not a directory)");
  ModelConfig config = readModelConfig(folder);
  checkCancellation();
  // Built before any layer is read; on success it moves into the Model, so its mappings outlive
  // the weights that point into them.
  auto store = std::make_unique<WeightStore>(folder, config.quantization, checkCancellation);

  TransformerWeights weights;
  weights.embedding = store->moduleWeight("model.embed_tokens", config.vocabSize, config.hiddenSize);
  weights.layers.reserve(config.layerCount);
  for (std::size_t l = 0; l < config.layerCount; ++l) {
    checkCancellation();
    weights.layers.push_back(readLayer(*store, config, l));
  }
  weights.finalNorm = store->vector("model.norm.weight", config.hiddenSize);
  // An explicit tie_word_embeddings wins; without one, the head is tied exactly when
  // lm_head.weight is absent.
  const bool tied = config.tieWordEmbeddings.value_or(!store->contains("lm_head.weight"));
  if (!tied && !store->contains("lm_head.weight"))
    throw ModelLoadError("config.json", "tie_word_embeddings is false but the weights have no lm_head.weight");
  // A tied output projection is the embedding matrix as it is stored, quantized or not.
  weights.lmHead = tied ? weights.embedding : store->moduleWeight("lm_head", config.vocabSize, config.hiddenSize);
  prepareForKernels(weights, checkCancellation);

  auto transformer = std::make_unique<Transformer>(std::move(config), std::move(weights));
  return std::make_shared<const Model>(std::move(store), std::move(transformer));
}

Model::Model(std::unique_ptr<WeightStore> store, std::unique_ptr<Transformer> transformer)
    : store_(std::move(store)), transformer_(std::move(transformer)) {}

KVCache Model::makeCache() const {
  const ModelConfig& c = config();
  return KVCache(c.layerCount, c.kvHeadCount, c.headDim, c.maxPositions);
}

void Model::checkTokens(std::span<const TokenId> tokens) const {
  // Rejects negative ids and any id at or past vocabSize before anything runs, so a bad token
  // leaves the cache untouched.
  for (const TokenId token : tokens)
    if (token < 0 || static_cast<std::size_t>(token) >= config().vocabSize)
      throw std::invalid_argument("token id " + std::to_string(token) + " is outside the vocabulary of " +
                                  std::to_string(config().vocabSize));
}

std::vector<float> Model::run(std::span<const TokenId> tokens, KVCache& cache, std::size_t chunkSize,
                              LogitRows rows) const {
  checkTokens(tokens);
  // The whole batch must fit: a cache length of 4000 plus 200 tokens against a 4096 limit fails
  // here, before any chunk runs.
  if (cache.length() + tokens.size() > cache.maxPositions())
    throw std::length_error("the sequence would pass the model's limit of " + std::to_string(cache.maxPositions()) +
                            " positions");
  const std::size_t vocab = config().vocabSize;
  // A chunkSize of 0 runs all tokens as one chunk, which is how forward() calls this.
  const std::size_t chunk = chunkSize == 0 ? tokens.size() : chunkSize;
  std::vector<float> logits;
  // All needs one row per token; Last needs one row, or none for an empty batch; None leaves the
  // result empty.
  if (rows == LogitRows::All) logits.resize(tokens.size() * vocab);
  else if (rows == LogitRows::Last && !tokens.empty()) logits.resize(vocab);
  return Compute::Stream::defaultStream().run([&] {
    // For example, 10 tokens in chunks of 4 run as 4, 4 and 2 at begin 0, 4 and 8. With All, each
    // chunk writes at begin * vocab; otherwise only the final chunk asks for Last and the earlier
    // ones ask for None.
    for (std::size_t begin = 0; begin < tokens.size(); begin += chunk) {
      const auto part = tokens.subspan(begin, std::min(chunk, tokens.size() - begin));
      const bool last = begin + part.size() == tokens.size();
      if (rows == LogitRows::All)
        transformer_->forward(part, cache, LogitRows::All, logits.data() + begin * vocab);
      else
        transformer_->forward(part, cache, last ? rows : LogitRows::None, logits.data());
    }
    // Moved out so the filled buffer is returned through the stream's run() by move.
    return std::move(logits);
  });
}

std::vector<float> Model::forward(std::span<const TokenId> tokens, KVCache& cache, LogitRows rows) const {
  // Same as prefill with chunkSize 0: the whole span is one transformer call.
  return run(tokens, cache, 0, rows);
}

std::vector<float> Model::prefill(std::span<const TokenId> tokens, KVCache& cache, std::size_t chunkSize,
                                  LogitRows rows) const {
  return run(tokens, cache, chunkSize, rows);
}

}  // namespace LanguageModel
