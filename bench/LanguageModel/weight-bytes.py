#!/usr/bin/python3
"""Bytes of a model folder's weights: the safetensors files' sizes, their tensor data, and the
bytes one generated token reads. A token reads every matrix once, except the token embedding, of
which the lookup reads one row; with tied embeddings the output projection reads it whole.
usage: weight-bytes.py MODEL_FOLDER; prints one JSON line."""
import json, os, struct, sys

folder = sys.argv[1]
config = json.load(open(os.path.join(folder, "config.json")))
tied = config.get("tie_word_embeddings", False)
file_bytes = tensor_bytes = embedding_bytes = 0
embedding_rows = config["vocab_size"]
for name in sorted(os.listdir(folder)):
    if not name.endswith(".safetensors"):
        continue
    path = os.path.join(folder, name)
    file_bytes += os.path.getsize(path)
    with open(path, "rb") as f:
        (length,) = struct.unpack("<Q", f.read(8))
        header = json.loads(f.read(length))
    for key, tensor in header.items():
        if key == "__metadata__":
            continue
        begin, end = tensor["data_offsets"]
        tensor_bytes += end - begin
        if key.startswith("model.embed_tokens."):
            embedding_bytes += end - begin
lookup = embedding_bytes // embedding_rows
read = tensor_bytes + lookup if tied else tensor_bytes - embedding_bytes + lookup
print(json.dumps({"file_bytes": file_bytes, "tensor_bytes": tensor_bytes, "embedding_bytes": embedding_bytes,
                  "tied": tied, "read_per_token": read}))
