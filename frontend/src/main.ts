import { createApp } from 'vue'
import App from './App.vue'
import { i18n } from './i18n'
import './styles/theme.css'
import './styles/base.css'
import './styles/forms.css'
import './styles/frame.css'
import './styles/drawer.css'
import './styles/stream-info.css'
import './styles/log.css'

createApp(App).use(i18n).mount('#app')
