// The encoder fields of a page that encodes (encode, burn-in): a new encoder brings the preset
// and the accelerator that go with it.
import { reactive, ref, watch } from 'vue'
import { platform } from '../bridge'
import { applyCodecChange } from './codecRules'
import { verifiedAccels } from './gpu'
import type { EncodeFields } from './submit'

export function useEncoderFields(defaults: () => EncodeFields) {
  const enc = reactive(defaults())
  const hwAccel = ref('')
  watch(
    () => enc.videoCodec,
    (codec) => {
      const next = applyCodecChange(codec, enc.preset, hwAccel.value, platform(), verifiedAccels.value)
      enc.preset = next.preset
      hwAccel.value = next.accel
    },
  )
  return { enc, hwAccel, restore: () => Object.assign(enc, defaults()) }
}
