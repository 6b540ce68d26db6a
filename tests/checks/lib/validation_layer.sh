# Sourced by the window checks. validation_layer: prints the name of the Khronos validation layer
# when it is installed (for VK_INSTANCE_LAYERS), nothing otherwise.
validation_layer() {
  local folder
  for folder in /usr/share/vulkan/explicit_layer.d /etc/vulkan/explicit_layer.d; do
    if [ -f "$folder/VkLayer_khronos_validation.json" ]; then
      echo VK_LAYER_KHRONOS_validation
      return 0
    fi
  done
}
