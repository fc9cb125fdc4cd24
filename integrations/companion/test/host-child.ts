// A module's process as Companion starts one: a child with an IPC channel. It loads the entrypoint
// it is told (import() or require()), constructs and starts the module, reports each status, and
// runs the actions it is sent; `destroy` ends the module and the process.
import { loadEntrypoint, ModuleHost, type Load } from './ModuleHost.js'

interface Start {
	entry: string
	load: Load
	config: Record<string, unknown>
	secrets: Record<string, unknown>
}

type Message =
	{ start: Start } | { action: string; options?: Record<string, unknown>; controlId?: string } | { destroy: true }

const send = (message: unknown): void => void process.send?.(message)
let host: ModuleHost | null = null

process.on('message', (message: Message) => {
	void (async () => {
		if ('start' in message) {
			const { Module, UpgradeScripts } = await loadEntrypoint(message.start.entry, message.start.load)
			host = new ModuleHost(Module, UpgradeScripts)
			host.onStatus = (status) => send({ status })
			await host.instance.init(message.start.config, true, message.start.secrets)
		} else if ('action' in message) {
			await host?.action(message.action, message.options, message.controlId)
			send({ done: message.action })
		} else {
			await host?.instance.destroy()
			process.disconnect()
		}
	})().catch((error: Error) => send({ error: error.message }))
})
send({ up: true })
